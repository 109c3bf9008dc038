/*
 * Supplies the built-in style sheet as a view of a string literal, which lives as long as the
 * program, so no caller has to keep or free it. The Kit constructor copies the text and parses it
 * into the first master rules; CSS appended later lands behind it. The text runs from tag defaults
 * such as display, fonts and margins to the controls, where "behavior" names what drives an
 * element and the other properties give its look. Among the controls a broad rule comes first, and
 * rules for one type or state then refine it, so a change to the broad rule reaches every property
 * they leave unset.
 */
#include "platform/htmlkit/dom/kit.h"

namespace platform::htmlkit {

// A popup holds its own floats: it is laid out apart from the page, whose
// floats must not push its lines aside. Controls take the colours of GTK's
// Adwaita theme. Buttons measure their
// styled size with padding and border and keep their own label colour and
// alignment whatever surrounds them; their rules follow the edit boxes' so
// that an input button is not styled as an edit box.
std::string_view KitMasterCss() {
  // The rules lean on specificity as well as on order. A plain input gets min-width 120px;
  // input[type="checkbox"] outranks it by its attribute test and must set min-width to 0, or its
  // 14px box would be stretched to 120px. input:disabled and input[type="button"] weigh the same,
  // one tag and one test, so the later button rule wins and buttons need a :disabled rule of their
  // own. Options are hidden near the top and shown again by the longer select[size] option. A menu
  // in the :popup state loses its list margins and 30px indent because :popup outranks the bare
  // tag.
  return R"css(
html, body, div, p, dl, dt, dd, ol, ul, menu, form, fieldset, blockquote, pre, address, center,
h1, h2, h3, h4, h5, h6, hr, header, footer, nav, section, article, aside, main, figure, figcaption,
frame, caption, popup { display: block; }
li { display: list-item; }
head, style, script, title, meta, link, base, template, option { display: none; }
span, a, b, i, u, s, strike, del, em, strong, small, big, font, label, code, sub, sup { display: inline; }
br, img { display: inline-block; }
html { position: relative; font-family: "DejaVu Sans"; font-size: 13px; color: black; }
body { margin: 0; }
p, dl, blockquote, pre, ul, ol, menu { margin-top: 0.8em; margin-bottom: 0.8em; }
ul, ol, menu { padding-left: 30px; }
ol { list-style-type: decimal; }
menu, popup { list-style-type: none; }
h1 { font-size: 2em; font-weight: bold; margin-top: 0.67em; margin-bottom: 0.67em; }
h2 { font-size: 1.5em; font-weight: bold; margin-top: 0.75em; margin-bottom: 0.75em; }
h3 { font-size: 1.17em; font-weight: bold; margin-top: 0.83em; margin-bottom: 0.83em; }
h4, h5, h6, b, strong, th { font-weight: bold; }
i, em { font-style: italic; }
u { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
a[href] { color: #0645ad; text-decoration: underline; cursor: pointer; }
pre { white-space: pre; font-family: "DejaVu Sans Mono"; }
center, caption, th { text-align: center; }
hr { border: 1px solid #aaaaaa; margin: 6px 0; }
table { display: table; border-spacing: 2px; }
tr { display: table-row; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
td, th { display: table-cell; padding: 1px; vertical-align: middle; }
table > caption { display: table-caption; }

button, input, select, textarea, widget, progress { display: inline-block; font-family: "DejaVu Sans"; font-size: 13px; }
frame { overflow: hidden; }
popup, menu { behavior: popup-menu; }
:popup { background-color: white; border: 1px solid #cdc7c2; padding: 2px 0; margin: 0; overflow: hidden; }
menu li, popup li { list-style-type: none; padding: 2px 8px; }
menu li:hover, popup li:hover, menu li:current, popup li:current { background-color: #3584e4; color: white; }

input, widget[type="edit"], widget[type="text"] {
  behavior: edit; padding: 2px 3px; border: 1px solid #cdc7c2; border-radius: 5px; background-color: white; color: black;
  min-width: 120px; min-height: 16px; }
input[type="password"], widget[type="password"] { behavior: password; }
textarea, widget[type="textarea"] {
  behavior: textarea; display: block; padding: 2px 3px; border: 1px solid #cdc7c2; border-radius: 5px;
  background-color: white; color: black; min-height: 48px; white-space: pre; }
input:focus, widget[type="edit"]:focus, widget[type="text"]:focus, widget[type="password"]:focus, textarea:focus,
widget[type="textarea"]:focus { border-color: #3584e4; }
input:disabled, widget[type="edit"]:disabled, widget[type="text"]:disabled, widget[type="password"]:disabled,
textarea:disabled, widget[type="textarea"]:disabled { color: #929595; background-color: #faf9f8; }

button, input[type="button"], input[type="submit"], widget[type="button"] {
  behavior: button; box-sizing: border-box; padding: 4px 9px; border: 1px solid #cdc7c2; border-bottom-color: #bfb8b1;
  border-radius: 5px; background-color: #f6f5f4; color: #2e3436; text-align: center; white-space: nowrap;
  min-width: 0; min-height: 0; cursor: pointer; }
button:hover, input[type="button"]:hover, input[type="submit"]:hover, widget[type="button"]:hover { background-color: #f8f8f7; }
button:active, input[type="button"]:active, input[type="submit"]:active, widget[type="button"]:active { background-color: #d6d1cd; }
button:disabled, input[type="button"]:disabled, input[type="submit"]:disabled, widget[type="button"]:disabled {
  color: #929595; background-color: #faf9f8; }

input[type="checkbox"], widget[type="checkbox"] { behavior: checkbox; cursor: pointer; }
input[type="radio"], widget[type="radio"] { behavior: radio; cursor: pointer; }
input[type="checkbox"], input[type="radio"] {
  width: 14px; height: 14px; min-width: 0; min-height: 0; padding: 0; border-width: 0; background-color: transparent; }
widget[type="checkbox"], widget[type="radio"] { padding-left: 20px; min-height: 16px; }
widget[type="checkbox"]:disabled, widget[type="radio"]:disabled { color: #929595; }

select, widget[type="select-dropdown"] {
  behavior: dropdown-select; padding: 4px 24px 4px 8px; border: 1px solid #cdc7c2; border-bottom-color: #bfb8b1;
  border-radius: 5px; background-color: #f6f5f4; color: #2e3436; cursor: pointer; min-height: 16px; }
select:hover, widget[type="select-dropdown"]:hover { background-color: #f8f8f7; }
select:disabled, widget[type="select-dropdown"]:disabled { color: #929595; background-color: #faf9f8; }
select[size], select[multiple], widget[type="select"] {
  behavior: select; display: block; padding: 1px; border-radius: 0; background-color: white; color: black; }
select[size] option, select[multiple] option, widget[type="select"] option { display: block; padding: 1px 4px; }
select[size] option:current, widget[type="select"] option:current { background-color: #3584e4; color: white; }
htmlkit-options option { display: block; padding: 2px 6px; white-space: nowrap; color: black; }
htmlkit-options option:hover, htmlkit-options option:current { background-color: #3584e4; color: white; }

progress, widget[type="progress"] {
  behavior: progress; width: 120px; height: 14px; border: 1px solid #cdc7c2; border-radius: 3px; background-color: #e1dedb; }
)css";
}

}  // namespace platform::htmlkit
