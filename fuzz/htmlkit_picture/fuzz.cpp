// Pictures from the network through the kit's decoder: a header that declares
// any size (the first byte picks PNG, GIF, BMP, JPEG or SVG, the next eight
// the width and height, the rest follows the header) or any bytes at all.
// Whatever it declares, a decoded picture keeps within the limits it was
// decoded with, and a decoder that allocated past them shows as an RSS or
// malloc finding; a page from the network gets no vector picture, and its
// decoding does no more work than a document's budget allows, which the
// per-input time budget (the file "timeout" beside the seeds) holds it to;
// seeds hold many JPEG scans, GIF frames or LZW clear codes in few bytes.
#include "fuzz/fuzz_input.h"
#include "platform/htmlkit/dom/document_budget.h"
#include "platform/htmlkit/render/images.h"
#include "tests/fixtures/htmlkit/declared_pictures.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using platform::htmlkit::PictureLimits;

std::uint32_t Side(Veilpath::fuzzing::FuzzInput& input) {
  std::uint32_t side = 0;
  for (int i = 0; i < 4; ++i) side = side << 8 | input.Byte();
  return side;
}

void Check(const std::shared_ptr<const platform::htmlkit::Image>& image, const PictureLimits& limits,
           const platform::htmlkit::PictureCost& cost) {
  if (cost.work > limits.max_work) std::abort();
  if (!image) return;
  if (image->Width() <= 0 || image->Height() <= 0 || image->Width() > limits.max_side ||
      image->Height() > limits.max_side || image->Bytes() > limits.max_bytes) {
    std::abort();
  }
  if (!limits.any_format && image->Scalable()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Veilpath::fuzzing::FuzzInput input(data, size);
  const std::uint8_t kind = input.Byte();
  std::string bytes;
  if (kind < Veilpath::testing::kDeclaredFormats.size()) {
    const std::uint32_t width = Side(input);
    const std::uint32_t height = Side(input);
    bytes = Veilpath::testing::PictureDeclaring(Veilpath::testing::kDeclaredFormats[kind], width, height);
  }
  bytes += input.Rest();
  const std::size_t work = platform::htmlkit::kRemoteBudget.picture_work;
  const PictureLimits remote{.max_bytes = std::size_t{4} << 20, .any_format = false, .max_work = work};
  const PictureLimits program{.max_bytes = std::size_t{1} << 20, .any_format = true, .max_work = work};
  platform::htmlkit::PictureCost cost;
  Check(platform::htmlkit::DecodeImage(bytes, remote, 0, 0, &cost), remote, cost);
  const auto image = platform::htmlkit::DecodeImage(bytes, program, 0, 0, &cost);
  Check(image, program, cost);
  if (image && image->Scalable()) {
    Check(platform::htmlkit::DecodeImage(bytes, program, 333, 77, &cost), program, cost);
  }
  return 0;
}
