/*
 * Checks how pictures reach a page and what decoding them may cost. Some tests hand made-up
 * picture bytes straight to DecodeImage or an ImageCache; the others load markup into a
 * RenderFixture, whose document asks an ImageHost for the bytes, and then read boxes and painted
 * pixels back. The host is set before Load, so that the requests loading makes reach it, and it is
 * declared before the fixture, so it outlives the document that points at it.
 */
#include "platform/htmlkit/render/images.h"

#include "tests/fixtures/htmlkit/declared_pictures.h"
#include "tests/fixtures/htmlkit/png.h"
#include "tests/fixtures/process_memory.h"
#include "tests/platform/htmlkit/render/render_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace platform::htmlkit::testing {
namespace {

class ImageHost : public DocumentHost {
 public:
  // Answers within the callback: the bytes go to DataReady before the method returns, so no later
  // delivery has to be waited for. A url found in neither place gets no bytes, yet still kOk.
  LoadResult OnLoadData(Document& document, const LoadRequest& request) override {
    if (request.kind != DataKind::kImage) return LoadResult::kOk;
    if (request.url == "res:images/bg.png") {
      EXPECT_TRUE(document.DataReady(request.url, Veilpath::testing::SolidPng(8, 8, 0x00C000)));
    } else if (const auto found = pictures.find(request.url); found != pictures.end()) {
      EXPECT_TRUE(document.DataReady(request.url, found->second));
    }
    return LoadResult::kOk;
  }
  // Encoded bytes by full url, spelled as the document requests it. Fill it before Load.
  std::map<std::string, std::string> pictures;
};

TEST(RenderImages, PicturesComeThroughTheResourceCallback) {
  ImageHost host;
  RenderFixture fixture;
  fixture.document->SetHost(&host);
  // The base turns "images/bg.png" into "res:images/bg.png", the exact text the host compares
  // with.
  fixture.document->SetBaseUrl("res:page");
  fixture.Load(R"html(<body style="margin:0"><img id="i" src="images/bg.png">
      <div style="width:50px; height:50px; background-image:url(images/bg.png)"></div></body>)html");
  const auto image = *fixture.view.Box(fixture.ById("i"));
  EXPECT_EQ(image.width, 8);
  fixture.Paint();
  EXPECT_EQ(fixture.Pixel(image.x + 4, image.y + 4), 0x00C000u);
  // One 8 pixel tile would end at x = 7, so green at x = 40 needs the sixth tile across.
  EXPECT_EQ(fixture.Pixel(40, 40), 0x00C000u);  // the background repeats
}

TEST(RenderImages, BrokenPicturesAreNotDecoded) {
  EXPECT_TRUE(DecodeImage(Veilpath::testing::SolidPng(4, 3, 0xFF0000)));
  PictureCost cost;
  // The cost carries the reason out, which tells bytes that are no picture from the size and
  // format refusals of the next test.
  EXPECT_FALSE(DecodeImage("not a picture", {}, 0, 0, &cost));
  EXPECT_EQ(cost.refusal, PictureRefusal::kNotAPicture);
  EXPECT_FALSE(DecodeImage({}));
}

// What a hostile server declares is refused before the decoder allocates: a
// picture of 30000 x 30000 pixels takes no memory to speak of and no time. A
// page from the network gets the web's raster formats only; a vector picture
// of the program's is rendered within the limits instead.
TEST(RenderImages, DeclaredSizesPastTheLimitsAllocateNothing) {
  using Veilpath::testing::DeclaredFormat;
  const PictureLimits remote{.max_bytes = std::size_t{4} << 20, .any_format = false};
  const PictureLimits program{.max_bytes = std::size_t{1} << 20, .any_format = true};
  for (const DeclaredFormat format : Veilpath::testing::kDeclaredFormats) {
    for (const bool from_network : {true, false}) {
      SCOPED_TRACE(std::string(Veilpath::testing::DeclaredFormatName(format)) +
                   (from_network ? " remote" : " program"));
      // 16-bit sides hold at most 65535.
      const std::string bytes = Veilpath::testing::PictureDeclaring(format, 30000, 30000);
      // The peak is a high-water mark: without a reset, an earlier case's peak could hide this
      // one's growth. The picture bytes are built before it, so they are not counted as the
      // decoder's.
      Veilpath::testing::ResetPeakResident();
      const std::size_t before = Veilpath::testing::PeakResidentBytes();
      const auto started = std::chrono::steady_clock::now();
      PictureCost cost;
      const auto image = DecodeImage(bytes, from_network ? remote : program, 0, 0, &cost);
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
      EXPECT_LT(Veilpath::testing::PeakResidentBytes() - before, std::size_t{32} << 20) << "resident growth";
      // Only this combination yields an image. A square of 512 at four bytes a pixel is 1,048,576
      // bytes, exactly the program's limit, hence "at most" for the bytes; the lower bound of 400
      // catches scaling down much further than needed.
      if (format == DeclaredFormat::kSvg && !from_network) {
        ASSERT_TRUE(image);
        EXPECT_EQ(image->Width(), image->Height());
        EXPECT_LE(image->Bytes(), program.max_bytes);
        EXPECT_GT(image->Width(), 400);
        EXPECT_TRUE(image->Scalable());
      } else {
        EXPECT_FALSE(image);
        // The vector picture from the network is too large as well, but the format is the reason
        // reported.
        EXPECT_EQ(cost.refusal, format == DeclaredFormat::kSvg ? PictureRefusal::kFormat : PictureRefusal::kTooLarge);
      }
    }
  }
  // Within the limits, the web's formats decode.
  EXPECT_TRUE(DecodeImage(Veilpath::testing::SolidPng(600, 400, 0x2F7DE1), remote));
  // The same builder's JPEG decodes when it declares 8 x 8, so the JPEG refusal above is due to
  // its size and not to malformed bytes.
  EXPECT_TRUE(DecodeImage(Veilpath::testing::PictureDeclaring(DeclaredFormat::kJpeg, 8, 8), remote));
}

TEST(RenderImages, AVectorPictureIsRenderedAtTheSizeOfItsBox) {
  constexpr std::size_t kBytes = std::size_t{1} << 20;
  ImageCache cache(ImageCache::Budget{[] { return PictureLimits{.max_bytes = kBytes}; }, {}});
  const std::string svg = Veilpath::testing::PictureDeclaring(Veilpath::testing::DeclaredFormat::kSvg, 30000, 30000);
  // Get receives the bytes; AtSize below names only the url, so Get has to come first.
  const auto natural = cache.Get("res:v.svg", svg);
  ASSERT_TRUE(natural);
  EXPECT_EQ(natural->Width(), 512) << "scaled down to the limits, not rendered at 30000";
  const auto boxed = cache.AtSize("res:v.svg", 40, 20);
  ASSERT_TRUE(boxed);
  EXPECT_EQ(boxed->Width(), 40);
  EXPECT_EQ(boxed->Height(), 20);
  EXPECT_EQ(cache.AtSize("res:v.svg", 40, 20), boxed) << "kept for its box";

  // The same through a page: an 800 x 800 picture in a 40 x 20 box, sampled at the middle of the
  // box.
  ImageHost host;
  host.pictures["res:images/v.svg"] =
      Veilpath::testing::PictureDeclaring(Veilpath::testing::DeclaredFormat::kSvg, 800, 800);
  RenderFixture fixture;
  fixture.document->SetHost(&host);
  fixture.Load("<body style='margin:0'><img id=i src='res:images/v.svg' width=40 height=20></body>");
  const auto box = *fixture.view.Box(fixture.ById("i"));
  EXPECT_EQ(box.width, 40);
  fixture.Paint();
  EXPECT_EQ(fixture.Pixel(box.x + 20, box.y + 10), 0x2F7DE1u);
}

// A page from the network and its frames share one budget of decoded
// pictures; what passes it is not decoded, and the cut is told once.
TEST(RenderImages, PicturesOfAPageFromTheNetworkShareItsBudget) {
  ImageHost host;
  std::string page = "<body style='margin:0'>";
  // Each picture decodes to 600 * 600 * 4 = 1,440,000 bytes. Two take 2,880,000; a third would
  // make 4,320,000, past the 4,194,304 of the budget.
  for (int i = 0; i < 6; ++i) {
    const std::string url = "https://ads.example/p" + std::to_string(i) + ".png";
    host.pictures[url] = Veilpath::testing::SolidPng(600, 600, 0x00C000);
    page += "<img id=p" + std::to_string(i) + " src='" + url + "'>";
  }
  host.pictures["https://ads.example/v.svg"] =
      Veilpath::testing::PictureDeclaring(Veilpath::testing::DeclaredFormat::kSvg, 20, 20);
  page += "<img id=v src='https://ads.example/v.svg'></body>";
  RenderFixture fixture(400, 300, DocumentOrigin{DocumentOrigin::Kind::kRemote, "https://ads.example/banner"});
  std::vector<std::string> reports;
  fixture.kit->SetReportSink([&reports](std::string_view line) { reports.emplace_back(line); });
  fixture.document->SetHost(&host);
  fixture.Load(page);
  fixture.Paint();
  int shown = 0;
  // A refused picture still has a box, only not one 600 wide, so the dereference holds for all
  // six.
  for (int i = 0; i < 6; ++i) shown += fixture.view.Box(fixture.ById("p" + std::to_string(i)))->width == 600 ? 1 : 0;
  EXPECT_EQ(shown, 2) << "1.4 MB each within 4 MiB";
  EXPECT_EQ(fixture.view.Box(fixture.ById("v"))->width, 0);
  // Five pictures are refused, four for the budget and one for its format, but each reason gives
  // one line. The vector picture stands last in the page, so its line comes second.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "htmlkit: https://ads.example/banner: cut at the cap on decoded pictures (4194304)",
                         "htmlkit: https://ads.example/banner: cut at the cap on picture formats (PNG, JPEG, GIF, BMP "
                         "and ICO only)"}));
}

}  // namespace
}  // namespace platform::htmlkit::testing
