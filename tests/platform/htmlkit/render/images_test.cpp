#include "platform/htmlkit/render/images.h"

#include "tests/fixtures/htmlkit/png.h"
#include "tests/platform/htmlkit/render/render_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform::htmlkit::testing {
namespace {

class ImageHost : public DocumentHost {
 public:
  LoadResult OnLoadData(Document& document, const LoadRequest& request) override {
    if (request.kind == DataKind::kImage && request.url == "res:images/bg.png") {
      EXPECT_TRUE(document.DataReady(request.url, Veilpath::testing::SolidPng(8, 8, 0x00C000)));
    }
    return LoadResult::kOk;
  }
};

TEST(RenderImages, PicturesComeThroughTheResourceCallback) {
  ImageHost host;
  RenderFixture fixture;
  fixture.document->SetHost(&host);
  fixture.document->SetBaseUrl("res:page");
  fixture.Load(R"html(<body style="margin:0"><img id="i" src="images/bg.png">
      <div style="width:50px; height:50px; background-image:url(images/bg.png)"></div></body>)html");
  const auto image = *fixture.view.Box(fixture.ById("i"));
  EXPECT_EQ(image.width, 8);
  fixture.Paint();
  EXPECT_EQ(fixture.Pixel(image.x + 4, image.y + 4), 0x00C000u);
  EXPECT_EQ(fixture.Pixel(40, 40), 0x00C000u);  // the background repeats
}

TEST(RenderImages, OversizedOrBrokenPicturesAreNotDecoded) {
  EXPECT_TRUE(DecodeImage(Veilpath::testing::SolidPng(4, 3, 0xFF0000)));
  EXPECT_FALSE(DecodeImage("not a picture"));
  EXPECT_FALSE(DecodeImage({}));
  // A PNG header that announces 30000 x 30000 pixels: refused before decoding.
  std::string huge = Veilpath::testing::SolidPng(1, 1, 0);
  const unsigned char side[4] = {0x00, 0x00, 0x75, 0x30};
  std::memcpy(huge.data() + 16, side, 4);
  std::memcpy(huge.data() + 20, side, 4);
  EXPECT_FALSE(DecodeImage(huge));
}

}  // namespace
}  // namespace platform::htmlkit::testing
