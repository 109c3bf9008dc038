#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

// A reader over one block of memory, for a resource the browser reads. It
// owns the block when given its keeper (a buffer of the pack or the disk),
// and leaves it alone otherwise (the program's resources). Every operation
// takes the reader's lock.
class CefSmartReadHandler {
 public:
  CefSmartReadHandler(const std::uint8_t* data, std::uint64_t size, std::shared_ptr<const void> block = nullptr)
      : data_(data), size_(size), block_(std::move(block)) {}

  // Copies min(count, (size - position) / item_size) whole items and moves
  // on; an item size of 0 reads nothing.
  std::size_t Read(void* buffer, std::size_t item_size, std::size_t count);
  // Origin 0 from the start, 1 from the position, 2 back from the end (by
  // |offset|, failing when that passes the start). 0, or -1 with the
  // position unchanged when the result falls outside 0..size or the origin is
  // another.
  int Seek(std::int64_t offset, int origin);
  std::int64_t Tell();
  bool Eof();

  bool OwnsBlock() const noexcept { return block_ != nullptr; }
  const std::uint8_t* Data() const noexcept { return data_; }
  std::uint64_t Size() const noexcept { return size_; }
  const std::shared_ptr<const void>& Block() const noexcept { return block_; }

 private:
  std::mutex lock_;
  const std::uint8_t* data_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
  std::shared_ptr<const void> block_;
};

// A resource answered from a reader, with its MIME type.
struct CefStreamResourceHandler {
  std::wstring mime_type;
  std::shared_ptr<CefSmartReadHandler> reader;
};

// A resource answered by a redirect to another URL (cookies may be read and
// set on the way).
struct QvRedirectHandler {
  std::wstring mime_type;
  std::wstring redirect_url;
};

using ResourceHandler = std::variant<CefStreamResourceHandler, QvRedirectHandler>;
