// How the kit's controls and text decorations look, checked on cairo image
// surfaces with tolerances (DejaVu Sans at 96 dpi).
#include "tests/fixtures/htmlkit/pixels.h"
#include "tests/platform/htmlkit/render/render_test_support.h"

#include <gtest/gtest.h>

namespace platform::htmlkit::testing {
namespace {

using Veilpath::testing::Centred;
using Veilpath::testing::ColourDistance;
using Veilpath::testing::FindInk;
using Veilpath::testing::Grey;

std::optional<Rect> Ink(const RenderFixture& fixture, const Rect& area, std::uint32_t face, int threshold) {
  return FindInk([&fixture](int x, int y) { return fixture.Pixel(x, y); }, area, face, threshold);
}

// Inside the border, the radius and the focus ring.
Rect Inner(const Rect& box) { return Rect{box.x + 4, box.y + 4, box.width - 8, box.height - 8}; }

TEST(RenderLook, ButtonsCentreTheirLabelInTheirOwnColourAtTheirStyledSize) {
  RenderFixture fixture(400, 120);
  fixture.Load(R"(<body style="margin:0"><div style="text-align:right; color:white; background-color:#203040">
      <button id="tall" style="width:96px; height:40px">Go</button><button id="close" style="width:24px; height:20px">x</button>
      <button id="plain">Plain</button><input type="button" id="input" value="Input" style="width:80px; height:30px">
      <widget type="button" id="widget" style="width:70px; height:26px"><span>Span</span></widget></div></body>)");
  fixture.Paint();
  for (const char* id : {"tall", "close", "plain", "input", "widget"}) {
    const Rect box = *fixture.view.Box(fixture.ById(id));
    const std::uint32_t face = fixture.Pixel(box.x + 4, box.y + 4);
    const auto ink = Ink(fixture, Inner(box), face, 240);
    ASSERT_TRUE(ink) << id << ": no dark label on " << std::hex << face;
    EXPECT_TRUE(Centred(*ink, box, 1.5, 2.0))
        << id << ": label at " << ink->x << "," << ink->y << " " << ink->width << "x" << ink->height << " in " << box.x
        << "," << box.y << " " << box.width << "x" << box.height;
  }
  // A style's width and height are the button's, padding and border included.
  EXPECT_EQ(fixture.view.Box(fixture.ById("close"))->width, 24);
  EXPECT_EQ(fixture.view.Box(fixture.ById("close"))->height, 20);
  EXPECT_EQ(fixture.view.Box(fixture.ById("tall"))->width, 96);
}

// Adwaita's faces: plain, under the pointer, pressed, disabled.
TEST(RenderLook, ButtonsShowHoverPressedAndDisabledStates) {
  RenderFixture fixture(300, 80);
  fixture.Load(R"(<body style="margin:0"><button id="b" style="width:100px; height:30px">B</button>
      <button id="off" disabled style="width:100px; height:30px">Off</button></body>)");
  const Rect box = *fixture.view.Box(fixture.ById("b"));
  const Point middle{box.x + 6, box.y + box.height / 2};
  const auto face = [&] {
    fixture.Paint();
    return fixture.Pixel(middle.x, middle.y);
  };
  const std::uint32_t plain = face();
  EXPECT_LE(ColourDistance(plain, 0xF6F5F4), 9);
  fixture.view.MouseMove(middle, 0);
  const std::uint32_t hover = face();
  EXPECT_NE(hover, plain);
  EXPECT_LE(ColourDistance(hover, 0xF8F8F7), 9);
  fixture.view.MouseDown(middle, button::kMain, 0);
  EXPECT_LE(ColourDistance(face(), 0xD6D1CD), 9);
  fixture.view.MouseUp(middle, button::kMain, 0);
  const Rect off = *fixture.view.Box(fixture.ById("off"));
  EXPECT_LE(ColourDistance(fixture.Pixel(off.x + 6, off.y + off.height / 2), 0xFAF9F8), 9);
  const auto label = Ink(fixture, Inner(off), 0xFAF9F8, 100);
  ASSERT_TRUE(label);
  // The disabled label is greyed, not black.
  std::uint32_t darkest = 0xFFFFFF;
  for (int y = label->y; y < label->Bottom(); ++y) {
    for (int x = label->x; x < label->Right(); ++x) darkest = std::min(darkest, fixture.Pixel(x, y));
  }
  EXPECT_GT(darkest & 0xFF, 0x70u);
}

// Every kind of focusable control shows the same ring just outside its border
// box, over whatever it holds and on any face: a white line, then a dark blue
// one, and nothing inside the box changes. An edit box shows its focus by its
// blue border instead.
TEST(RenderLook, EveryFocusedControlShowsTheRingOutsideItsBox) {
  RenderFixture fixture(520, 200);
  fixture.Load(R"(<body style="margin:0; padding:10px; background-color:#f4f6f8">
      <button id="b" style="width:100px; height:30px">B</button>
      <button id="blue" style="width:100px; height:30px; background-color:#2f7de1; color:#fff; border:1px solid #2567bd">Go</button>
      <widget type="checkbox" id="c">Check</widget><br><br>
      <select id="s"><option>One</option></select>
      <widget type="select-dropdown" id="d" style="width:120px"><option>Two</option></widget>
      <div id="covered" style="behavior:button; display:inline-block"><div style="width:120px; padding:4px; background-color:#fff; border:1px solid #b8c2cc">Choose</div></div>
      <a id="link" href="x">Link</a><br><br>
      <input id="e" style="width:120px"></body>)");
  for (const char* id : {"b", "blue", "c", "s", "d", "covered", "link"}) {
    SCOPED_TRACE(id);
    const Element element = fixture.ById(id);
    const Rect box = *fixture.view.Box(element);
    fixture.document->SetFocus(Element(), false);
    fixture.Paint();
    const std::string unfocused = fixture.Snapshot();
    const auto pixel = [&fixture](int x, int y) { return fixture.Pixel(x, y); };
    EXPECT_LT(Veilpath::testing::ShareAround(pixel, box, 2, 0x1A5FB4, 60), 0.1);
    ASSERT_TRUE(fixture.document->SetFocus(element, true));
    fixture.Paint();
    EXPECT_GT(Veilpath::testing::ShareAround(pixel, box, 1, 0xFFFFFF, 60), 0.9);
    EXPECT_GT(Veilpath::testing::ShareAround(pixel, box, 2, 0x1A5FB4, 60), 0.9);
    EXPECT_GT(Veilpath::testing::ShareAround(pixel, box, 3, 0x1A5FB4, 60), 0.9);
    const std::string focused = fixture.Snapshot();
    const int stride = cairo_image_surface_get_stride(fixture.surface);
    bool changed_inside = false;
    for (int y = box.y; y < box.Bottom() && !changed_inside; ++y) {
      for (int x = box.x; x < box.Right(); ++x) {
        // The rounded corners' few pixels outside the box's own corners are the ring's.
        const bool corner = (x < box.x + 4 || x >= box.Right() - 4) && (y < box.y + 4 || y >= box.Bottom() - 4);
        const auto offset = static_cast<std::size_t>(y * stride + x * 4);
        if (!corner && unfocused.compare(offset, 4, focused, offset, 4) != 0) {
          changed_inside = true;
          ADD_FAILURE() << x << "," << y << " in " << box.x << "," << box.y << " " << box.width << "x" << box.height;
          break;
        }
      }
    }
    EXPECT_FALSE(changed_inside);
  }
  const Rect edit = *fixture.view.Box(fixture.ById("e"));
  fixture.document->SetFocus(fixture.ById("e"), true);
  fixture.Paint();
  EXPECT_LE(ColourDistance(fixture.Pixel(edit.x + edit.width / 2, edit.y), 0x3584E4), 30);
  EXPECT_LT(Veilpath::testing::ShareAround([&](int x, int y) { return fixture.Pixel(x, y); }, edit, 2, 0x1A5FB4, 60),
            0.1);
}

// A radio after text: its outline is drawn where the mark is and nowhere else
// (the text is red, so any grey pixel is a stroke).
TEST(RenderLook, ARadiosStrokesStayInItsBox) {
  RenderFixture fixture(400, 60);
  fixture.Load(R"(<body style="margin:0; color:#ff0000"><p id="line" style="margin:0">Before the radio
      <input type="radio" id="r" style="margin:0 4px"> after <input type="radio" id="on" checked> end</p></body>)");
  fixture.Paint();
  const Rect line = *fixture.view.Box(fixture.ById("line"));
  std::vector<Rect> marks;
  for (const char* id : {"r", "on"}) {
    const Rect box = *fixture.view.Box(fixture.ById(id));
    marks.push_back(Rect{box.x - 1, box.y - 1, box.width + 2, box.height + 2});
  }
  int inside = 0;
  for (int y = line.y; y < line.Bottom(); ++y) {
    for (int x = line.x; x < line.Right(); ++x) {
      if (!Grey(fixture.Pixel(x, y))) continue;
      const bool in_mark = std::any_of(marks.begin(), marks.end(), [&](const Rect& m) { return m.Contains({x, y}); });
      ASSERT_TRUE(in_mark) << "a stroke at " << x << "," << y;
      ++inside;
    }
  }
  EXPECT_GT(inside, 10);
  // Adwaita: a checked radio is blue with a white dot.
  const Rect on = *fixture.view.Box(fixture.ById("on"));
  EXPECT_EQ(fixture.Pixel(on.x + on.width / 2, on.y + on.height / 2), 0xFFFFFFu);
  EXPECT_LE(ColourDistance(fixture.Pixel(on.x + 3, on.y + on.height / 2), 0x3584E4), 60);
}

TEST(RenderLook, CheckBoxesAreAdwaitaBlueWhenCheckedAndGreyUnderThePointer) {
  RenderFixture fixture(200, 40);
  fixture.Load(R"(<body style="margin:0"><input type="checkbox" id="off"><input type="checkbox" id="on" checked>
      </body>)");
  fixture.Paint();
  const Rect off = *fixture.view.Box(fixture.ById("off"));
  const Rect on = *fixture.view.Box(fixture.ById("on"));
  EXPECT_EQ(off.width, 14);
  EXPECT_EQ(fixture.Pixel(off.x + off.width / 2, off.y + off.height / 2), 0xFFFFFFu);
  EXPECT_LE(ColourDistance(fixture.Pixel(off.x, off.y + off.height / 2), 0xBFB8B1), 40);
  EXPECT_LE(ColourDistance(fixture.Pixel(on.x + 2, on.y + 2), 0x3584E4), 60);
  // The white mark is inside the blue.
  EXPECT_TRUE(Ink(fixture, Rect{on.x + 2, on.y + 2, on.width - 4, on.height - 4}, 0x3584E4, 250));
  // Under the pointer, a little grey.
  fixture.view.MouseMove({off.x + off.width / 2, off.y + off.height / 2}, 0);
  fixture.Paint();
  EXPECT_EQ(fixture.Pixel(off.x + off.width / 2, off.y + off.height / 2), 0xF2F2F2u);
}

// An ordered list numbers its items; a list of items keeps its discs.
TEST(RenderLook, OrderedListsAreNumbered) {
  RenderFixture fixture(300, 200);
  fixture.Load(R"(<body style="margin:0"><ol id="o"><li id="o1">one</li><li id="o2">two</li></ol>
      <ul><li id="u1">one</li></ul></body>)");
  fixture.Paint();
  const auto marker = [&](const char* id) {
    const Rect item = *fixture.view.Box(fixture.ById(id));
    return Ink(fixture, Rect{0, item.y, item.x, item.height}, 0xFFFFFF, 200);
  };
  const auto first = marker("o1");
  const auto second = marker("o2");
  const auto disc = marker("u1");
  ASSERT_TRUE(first && second && disc);
  EXPECT_GE(first->height, 8);  // a digit's height, not a disc's
  EXPECT_LE(disc->height, 6);
  EXPECT_GE(first->width, 5);  // the digit and its full stop
  // "1." and "2." differ.
  bool differ = false;
  for (int y = 0; y < first->height && !differ; ++y) {
    for (int x = 0; x < std::max(first->width, second->width); ++x) {
      differ = differ || fixture.Pixel(first->x + x, first->y + y) != fixture.Pixel(second->x + x, second->y + y);
    }
  }
  EXPECT_TRUE(differ);
}

// Struck text has a line through it across its whole width: a row where
// nearly every pixel is ink, which plain text never has.
TEST(RenderLook, StruckTextIsStruck) {
  RenderFixture fixture(400, 140);
  fixture.Load(R"(<body style="margin:0"><p id="s"><s>struck text</s></p><p id="strike"><strike>struck text</strike></p>
      <p id="del"><del>struck text</del></p><p id="plain">struck text</p></body>)");
  fixture.Paint();
  const auto fullest_row = [&](const char* id) {
    const auto ink = Ink(fixture, *fixture.view.Box(fixture.ById(id)), 0xFFFFFF, 200);
    if (!ink) return 0.0;
    double fullest = 0;
    for (int y = ink->y; y < ink->Bottom(); ++y) {
      int marked = 0;
      for (int x = ink->x; x < ink->Right(); ++x) marked += ColourDistance(fixture.Pixel(x, y), 0xFFFFFF) > 200 ? 1 : 0;
      fullest = std::max(fullest, static_cast<double>(marked) / ink->width);
    }
    return fullest;
  };
  for (const char* id : {"s", "strike", "del"}) EXPECT_GT(fullest_row(id), 0.9) << id;
  EXPECT_LT(fullest_row("plain"), 0.8);
}

TEST(RenderLook, TextAreasAreAsWideAsTheirColumns) {
  RenderFixture fixture(600, 300);
  fixture.Load(R"(<body style="margin:0"><textarea id="ten" cols="10"></textarea><textarea id="forty" cols="40">
      </textarea><textarea id="styled" cols="40" style="width:100px"></textarea><textarea id="bad" cols="x"></textarea>
      </body>)");
  const Rect ten = *fixture.view.Box(fixture.ById("ten"), BoxKind::kContent);
  const Rect forty = *fixture.view.Box(fixture.ById("forty"), BoxKind::kContent);
  EXPECT_NEAR(forty.width, 4 * ten.width, 4);
  EXPECT_GT(ten.width, 50);  // ten characters of 13 px DejaVu Sans
  EXPECT_LT(ten.width, 110);
  EXPECT_EQ(fixture.view.Box(fixture.ById("styled"), BoxKind::kContent)->width, 100);  // the style wins
  EXPECT_EQ(fixture.view.Box(fixture.ById("bad"))->width, 600);                        // no columns: as wide as a block
}

// A run-time style of the document element reaches the layout.
TEST(RenderLook, TheRootsRunTimeStyleSizesTheDocument) {
  RenderFixture fixture(400, 300);
  fixture.Load(R"(<body style="margin:0"><p>short</p></body>)");
  const int natural = fixture.view.MinWidth();
  fixture.document->Root().SetStyleAttribute("width", "520px");
  fixture.document->Root().SetStyleAttribute("height", "560px");
  EXPECT_EQ(fixture.view.MinWidth(), 520);
  EXPECT_EQ(fixture.view.HeightForWidth(520), 560);
  fixture.document->Root().SetStyleAttribute("width", "");
  fixture.document->Root().SetStyleAttribute("height", "");
  EXPECT_EQ(fixture.view.MinWidth(), natural);
}

}  // namespace
}  // namespace platform::htmlkit::testing
