// What the network's pictures may cost the window: only the web's raster
// formats, told by their leading bytes, reach a decoder; a progressive JPEG's
// scans and a GIF's frames cost no more than the work the document has left,
// what passes it is cut and told once, and a picture is fetched once however
// often the page asks for it.
#include "platform/htmlkit/render/images.h"
#include "platform/htmlkit/render/picture_shape.h"
#include "tests/fixtures/htmlkit/gif_pictures.h"
#include "tests/fixtures/htmlkit/heavy_pictures.h"
#include "tests/fixtures/htmlkit/other_pictures.h"
#include "tests/fixtures/htmlkit/png.h"
#include "tests/platform/htmlkit/render/render_test_support.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstdlib>
#include <random>

namespace platform::htmlkit::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const PictureLimits kRemotePicture{
    .max_bytes = std::size_t{4} << 20, .any_format = false, .max_work = kRemoteBudget.picture_work};

std::string Saved(const char* type) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
  gdk_pixbuf_fill(pixbuf, 0x2F7DE1FF);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
  g_object_unref(pixbuf);
  std::string bytes(buffer != nullptr ? buffer : "", size);
  g_free(buffer);
  return bytes;
}

Veilpath::testing::GifFrameSpec SolidGif(int side, std::uint32_t rgb) {
  return {.screen_width = side,
          .screen_height = side,
          .width = side,
          .height = side,
          .colours = {rgb, 0xFFFFFF},
          .indexes = std::vector<std::uint8_t>(static_cast<std::size_t>(side * side), 0)};
}

std::uint32_t PixelOf(const Image& image, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(image.Surface());
  const int stride = cairo_image_surface_get_stride(image.Surface());
  return reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x];
}

// Decodes pictures of the web's formats and of others as a page from the
// network, and exits 0 when the first decoded, the others were refused, and
// no loader of the others was loaded.
[[noreturn]] void DecodeEveryFormatAndExit() {
  const std::pair<const char*, std::string> web[] = {
      {"png", Veilpath::testing::SolidPng(4, 4, 0x2F7DE1)},
      {"jpeg", Saved("jpeg")},
      {"gif", Veilpath::testing::GifOf(SolidGif(4, 0x2F7DE1))},
      {"bmp", Saved("bmp")},
      {"ico", Saved("ico")},
  };
  bool fine = true;
  for (const auto& [format, bytes] : web) {
    const auto image = DecodeImage(bytes, kRemotePicture);
    if (!image || image->Width() != 4 || (PixelOf(*image, 2, 2) & 0xFFFFFF) == 0) {
      std::fprintf(stderr, "%s not decoded\n", format);
      fine = false;
    }
  }
  auto others = Veilpath::testing::OtherFormatPictures();
  others.push_back({"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>"});
  others.push_back({"png", "\x89PNX"});  // one byte off PNG's signature
  for (const auto& other : others) {
    PictureCost cost;
    if (DecodeImage(other.bytes, kRemotePicture, 0, 0, &cost) || cost.refusal != PictureRefusal::kFormat) {
      std::fprintf(stderr, "%s not refused\n", other.format);
      fine = false;
    }
  }
  for (const std::string& module : Veilpath::testing::LoadedPixbufModules()) {
    for (const auto& other : others) {
      if (module.find(std::string("-") + other.format + ".so") != std::string::npos) {
        std::fprintf(stderr, "loaded: %s\n", module.c_str());
        fine = false;
      }
    }
  }
  std::exit(fine ? 0 : 1);
}

// In a process of its own (the death test's "threadsafe" style starts the
// test binary again): the modules it loaded are this test's alone.
TEST(RenderPictures, OnlyTheWebsRasterFormatsReachADecoder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DecodeEveryFormatAndExit(), ::testing::ExitedWithCode(0), "");
}

// A JPEG of 30,000 empty scans and a GIF of 100,000 frames, each a few
// hundred kilobytes to megabytes, held the window for seconds to minutes.
TEST(RenderPictures, ScansAndFramesCostNoMoreThanTheWorkAllowed) {
  // 4 MB of clear codes (three bits each, "100") in 255-byte blocks before the frame's own codes.
  std::string clear_codes = Veilpath::testing::GifOf(SolidGif(100, 0x2F7DE1));
  std::string block = "\xff";
  for (int period = 0; period < 85; ++period) block += "\x24\x49\x92";
  std::string junk;
  for (int count = 0; count < 16000; ++count) junk += block;
  clear_codes.insert(30, junk);  // after the header, the screen's two colours, the frame's descriptor and code size
  const struct {
    const char* what;
    std::string bytes;
    bool cut;
    bool drawn;  // the first pixel is drawn
  } cases[] = {
      {"a 512 x 512 JPEG of 30,000 scans", Veilpath::testing::JpegOfEmptyScans(512, 512, 30000), true, true},
      {"an 8 x 8 JPEG of 300,000 scans", Veilpath::testing::JpegOfEmptyScans(8, 8, 300000), true, true},
      {"a JPEG of 10 scans", Veilpath::testing::JpegOfEmptyScans(512, 512, 10), false, true},
      {"a GIF of 100,000 frames", Veilpath::testing::GifOfTinyFrames(100, 100, 100000), false, true},
      // More codes than any encoder writes for its pixels: the rest is no picture.
      {"a GIF whose frame is 4 MB of clear codes", clear_codes, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto started = steady_clock::now();
    PictureCost cost;
    const auto image = DecodeImage(c.bytes, kRemotePicture, 0, 0, &cost);
    const auto took = steady_clock::now() - started;
    EXPECT_LT(took, milliseconds(1000));
    std::printf("%s: %lld ms\n", c.what,
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(took).count()));
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelOf(*image, 0, 0) != 0, c.drawn);
    EXPECT_EQ(cost.cut, c.cut);
    EXPECT_LE(cost.work, kRemotePicture.max_work);
  }
  // An SVG whose renderer takes seconds to size it, sent as a PNG, is refused unread.
  const std::string svg = Veilpath::testing::SlowSvg(900 * 1024);
  const auto started = steady_clock::now();
  PictureCost refused;
  EXPECT_FALSE(DecodeImage(svg, kRemotePicture, 0, 0, &refused));
  EXPECT_EQ(refused.refusal, PictureRefusal::kFormat);
  EXPECT_LT(steady_clock::now() - started, milliseconds(500));
  // A picture whose first scan alone passes what is left is not decoded.
  PictureLimits little = kRemotePicture;
  little.max_work = 1000;
  PictureCost cost;
  EXPECT_FALSE(DecodeImage(Veilpath::testing::JpegOfEmptyScans(64, 64, 2), little, 0, 0, &cost));
  EXPECT_EQ(cost.refusal, PictureRefusal::kTooCostly);
  EXPECT_FALSE(DecodeImage(Veilpath::testing::GifOf(SolidGif(40, 0)), little, 0, 0, &cost));
  EXPECT_EQ(cost.refusal, PictureRefusal::kTooCostly);
}

// The kit draws a GIF's first frame itself; gdk-pixbuf's loader draws the
// same pixels for it.
TEST(RenderPictures, AGifIsDrawnAsGdkPixbufDrawsItsFirstFrame) {
  std::mt19937 random(41);
  const auto indexes = [&random](int count, int colours) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
    for (auto& index : out) index = static_cast<std::uint8_t>(random() % static_cast<unsigned>(colours));
    return out;
  };
  const auto palette = [&random](int count) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(count));
    for (auto& rgb : out) rgb = random() & 0xFFFFFF;
    return out;
  };
  using Veilpath::testing::GifFrameSpec;
  const GifFrameSpec cases[] = {
      {.screen_width = 37,
       .screen_height = 23,
       .width = 37,
       .height = 23,
       .colours = palette(2),
       .indexes = indexes(37 * 23, 2)},
      {.screen_width = 60,
       .screen_height = 41,
       .width = 60,
       .height = 41,
       .colours = palette(16),
       .indexes = indexes(60 * 41, 16),
       .interlaced = true},
      // Random bytes of 256 colours fill the table many times over.
      {.screen_width = 200,
       .screen_height = 150,
       .width = 200,
       .height = 150,
       .colours = palette(256),
       .indexes = indexes(200 * 150, 256),
       .local_colours = true},
      {.screen_width = 50,
       .screen_height = 40,
       .left = 10,
       .top = 5,
       .width = 30,
       .height = 20,
       .colours = palette(4),
       .indexes = indexes(30 * 20, 4),
       .transparent = 2},
  };
  for (const GifFrameSpec& spec : cases) {
    SCOPED_TRACE(std::to_string(spec.width) + " x " + std::to_string(spec.height));
    const std::string bytes = Veilpath::testing::GifOf(spec);
    const auto image = DecodeImage(bytes, kRemotePicture);
    ASSERT_TRUE(image);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("gif", nullptr);
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(pixbuf, nullptr);
    ASSERT_EQ(image->Width(), gdk_pixbuf_get_width(pixbuf));
    ASSERT_EQ(image->Height(), gdk_pixbuf_get_height(pixbuf));
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    int differ = 0;
    for (int y = 0; y < image->Height(); ++y) {
      for (int x = 0; x < image->Width(); ++x) {
        const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
        const bool opaque = channels < 4 || p[3] != 0;
        const std::uint32_t want =
            opaque ? 0xFF000000u | static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2]
                   : 0u;
        differ += PixelOf(*image, x, y) != want ? 1 : 0;
      }
    }
    EXPECT_EQ(differ, 0);
    g_object_unref(loader);
  }
}

// Pictures of a page from the network share its work: once one took it, the
// next is not decoded, and the cut is told once.
TEST(RenderPictures, PicturesOfAPageShareItsWorkAndTheCutIsToldOnce) {
  class Host : public DocumentHost {
   public:
    LoadResult OnLoadData(Document& document, const LoadRequest& request) override {
      if (request.kind == DataKind::kImage) {
        EXPECT_TRUE(document.DataReady(request.url, Veilpath::testing::JpegOfEmptyScans(512, 512, 30000)));
      }
      return LoadResult::kOk;
    }
  } host;
  RenderFixture fixture(600, 600, DocumentOrigin{DocumentOrigin::Kind::kRemote, "https://ads.example/banner"});
  std::vector<std::string> reports;
  fixture.kit->SetReportSink([&reports](std::string_view line) { reports.emplace_back(line); });
  fixture.document->SetHost(&host);
  const auto started = steady_clock::now();
  fixture.Load("<body style='margin:0'><img id=a src='a.jpg'><img id=b src='b.jpg'></body>");
  fixture.Paint();
  EXPECT_LT(steady_clock::now() - started, milliseconds(1000));
  EXPECT_EQ(fixture.view.Box(fixture.ById("a"))->width, 512);
  EXPECT_EQ(fixture.view.Box(fixture.ById("b"))->width, 0);
  EXPECT_EQ(reports, std::vector<std::string>{
                         "htmlkit: https://ads.example/banner: cut at the cap on picture decoding (33554432)"});
}

// A picture the layout wants while the page's own request for it is on its
// way waits for that answer: 16 pictures make 16 requests, within the cap.
TEST(RenderPictures, APictureAskedForAgainWhileOnItsWayIsFetchedOnce) {
  QueuedFetcher fetcher;
  RenderFixture fixture(600, 300, DocumentOrigin{DocumentOrigin::Kind::kRemote, "https://ads.example/banner"});
  std::vector<std::string> reports;
  fixture.kit->SetReportSink([&reports](std::string_view line) { reports.emplace_back(line); });
  fixture.document->SetFetcher(&fetcher);
  std::string page =
      "<body style='margin:0'><div id=bg style='width:20px;height:20px;background-image:url(p0.png)'>"
      "</div>";
  for (int i = 0; i < 16; ++i) page += "<img id=p" + std::to_string(i) + " src='p" + std::to_string(i) + ".png'>";
  fixture.Load(page + "</body>");
  fixture.Paint();
  fixture.Paint();
  ASSERT_EQ(fetcher.started.size(), 16u);
  EXPECT_EQ(reports, std::vector<std::string>{}) << "no cut at the cap on loads";
  for (const auto& request : fetcher.started) {
    request.document->CompleteRequest(request.id, Veilpath::testing::SolidPng(20, 20, 0x00C000));
  }
  fixture.Paint();
  EXPECT_EQ(fetcher.started.size(), 16u);
  EXPECT_EQ(fixture.view.Box(fixture.ById("p15"))->width, 20);
  EXPECT_EQ(fixture.Pixel(10, 10), 0x00C000u) << "the background got the same answer";
}

}  // namespace
}  // namespace platform::htmlkit::testing
