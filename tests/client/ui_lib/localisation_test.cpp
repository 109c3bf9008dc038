#include "client/ui_lib/localisation.h"

#include "client/ui_lib/res_loader.h"
#include "client/ui_lib/ui_language.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/os/virtual_clock.h"

#include <gtest/gtest.h>

namespace {

using platform::htmlkit::DataKind;

class Language {
 public:
  Language(std::uint16_t language, bool set) : language_(UiLanguage), set_(UiLanguageSet) {
    UiLanguage = language;
    UiLanguageSet = set;
  }
  ~Language() {
    UiLanguage = language_;
    UiLanguageSet = set_;
  }

 private:
  std::uint16_t language_;
  bool set_;
};

TEST(Localisation, ResourceNamesOfUrls) {
  EXPECT_FALSE(ResLoader(L"res:x", 0).Found());   // five characters
  EXPECT_TRUE(ResLoader(L"res:ab", 1).Found());   // IDR_HTM_AB as an image
  EXPECT_FALSE(ResLoader(L"res:ab", 0).Found());  // not as HTML
  EXPECT_FALSE(ResLoader(L"res:ab", 7).Found());  // no type for that kind
  EXPECT_FALSE(ResLoader(L"file:common.css", 2).Found());
  EXPECT_TRUE(ResLoader(L"res:common.css", 2).Found());
  EXPECT_TRUE(ResLoader(L"res:$common.css", 2).Found());  // no string module: the program
  const ResLoader picture(L"res:images/bg-1.png", 1);
  ASSERT_NE(picture.ResourceHandle(), nullptr);
  EXPECT_EQ(picture.ResourceHandle()->name, L"IDR_HTM_IMAGES_BG_1_PNG");
  EXPECT_TRUE(ResLoader(L"res:DIALOG_ABOUT", 0).Found());  // a page by its name
}

TEST(Localisation, StyleSheetsAreMirroredForRightToLeftLanguages) {
  {
    const Language hebrew(1037, true);
    EXPECT_EQ(ResLoader(L"res:mirror.css", 2).Text(), "p { margin-right: 4px }\n");
    EXPECT_EQ(ResLoader(L"res:ab", 1).Text(), "x");  // pictures never
  }
  const Language english(1033, true);
  EXPECT_EQ(ResLoader(L"res:mirror.css", 2).Text(), "p { margin-left: 4px }\n");
}

TEST(Localisation, MirroringTable) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"padding-left:1;padding-right:2", "padding-right:1;padding-left:2"},
      {"border-left border-right", "border-right border-left"},
      {"left: 0; float: left; text-align: left", "left: 0; float: left; text-align: left"},
      // The byte after a replaced name is copied without being tested.
      {"margin-leftmargin-left", "margin-rightmargin-left"},
      // A name at the very end: nothing is read past it.
      {"x margin-left", "x margin-right"},
      {"", ""},
  };
  for (const auto& test : cases) EXPECT_EQ(MirrorForRightToLeft(test.in), test.out) << test.in;
}

TEST(Localisation, ToUpperTable) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"connect", L"CONNECT"},
      {L"\u0386\u03b8\u03ae\u03bd\u03b1", L"\u0391\u0398\u0397\u039d\u0391"},  // Greek capitals lose the tonos
      {L"\u038f\u0387\u038b", L"\u03a9\u0387\u038b"},                          // U+0387 and U+038B stay
      {L"\u0219i \u021b", L"\u0218I \u021a"},                                  // Romanian comma below
      {L"stra\u00dfe", L"STRA\u00dfE"},
  };
  for (const auto& test : cases) EXPECT_EQ(ToUpper(test.in), test.out);
  EXPECT_EQ(ToUpper(std::wstring(20000, L'a')).size(), 9999u);
}

TEST(Localisation, LookupStringFallsBackToEnglishAndRefusesBadIds) {
  EXPECT_EQ(LookupString(L"16", 10000, 1037), std::optional<std::wstring>(L"Shesh-esre"));
  EXPECT_EQ(LookupString(L"17", 10000, 1037), std::optional<std::wstring>(L"Only <b>English</b>"));
  EXPECT_EQ(LookupString(L"16", 10000, 1049), std::optional<std::wstring>(L"Sixteen"));  // no Russian table
  EXPECT_EQ(LookupString(L"16", 4, 1033), std::optional<std::wstring>(L"Six"));
  // Leading zeros are digits like any other.
  for (const wchar_t* id : {L"016", L"000016", L"0000000000000000000016"}) {
    EXPECT_EQ(LookupString(id, 10000, 1033), std::optional<std::wstring>(L"Sixteen")) << id;
  }
  for (const wchar_t* id :
       {L"-1", L"abc", L"1a", L"", L"99999999999", L"65536", L"0065536", L"4294967312", L"20", L"21"}) {
    EXPECT_EQ(LookupString(id, 10000, 1033), std::nullopt) << id;
  }
}

TEST(Localisation, ApplyLanguagePass) {
  const Language hebrew(1037, true);
  auto kit = std::make_shared<platform::htmlkit::Kit>(platform::os::RealClock::Instance());
  platform::htmlkit::Document document(kit, {});
  document.LoadHtml(
      "<body><p id=a IDS=16>x</p><p id=b IDS=17>x</p><p id=c IDS=18 to_upper>x</p>"
      "<p id=d IDS=999999999999>kept</p><p id=e to_upper>&lt;b&gt;bold&lt;/b&gt;</p><p id=f IDS=20>kept</p></body>");
  ApplyLanguage(document.Root());
  const auto text = [&](const char* id) { return document.Root().SelectFirst(std::string("#") + id).Text(); };
  EXPECT_EQ(text("a"), "Shesh-esre");
  EXPECT_EQ(document.Root().SelectFirst("#b").InnerHtml(), "Only <b>English</b>");  // strings are markup
  EXPECT_EQ(text("c"), "LOWER CASE");
  EXPECT_EQ(text("d"), "kept");
  // A to_upper element's own text stays text: it is never parsed as markup.
  EXPECT_EQ(text("e"), "<B>BOLD</B>");
  EXPECT_EQ(document.Root().SelectFirst("#e").ChildCount(), 0u);
  EXPECT_EQ(text("f"), "kept");  // an empty string gives no text
}

}  // namespace
