#pragma once

#include "platform/htmlkit/dom/element.h"
#include "platform/htmlkit/dom/value.h"

#include <cstdint>
#include <memory>
#include <string>

// One binding of an element to a setting. The library does not know where
// settings live: the application's factory makes the items, and they read
// and write the stores.
class QvCfg_Item {
 public:
  QvCfg_Item() = default;
  // Set up from the element's "RW" binding and "RW_CONVERT" text, when it has one.
  explicit QvCfg_Item(const platform::htmlkit::Element& element);
  virtual ~QvCfg_Item() = default;
  QvCfg_Item(const QvCfg_Item&) = delete;
  QvCfg_Item& operator=(const QvCfg_Item&) = delete;

  // binding "scheme:path": the scheme is the first piece between ':'s (empty
  // pieces dropped), the path the text after the first ':' (the scheme's
  // piece when nothing follows it).
  virtual void Setup(const std::wstring* binding, const platform::htmlkit::Value* default_value,
                     const std::wstring& context, const std::wstring& convert);
  // Copies value, path, context and scheme (not convert).
  virtual void CopyFrom(const QvCfg_Item* other);
  virtual std::wstring GetKey() const = 0;
  virtual std::uint32_t ReadFromElement(const platform::htmlkit::Element& element);
  virtual std::uint32_t WriteToElement(const platform::htmlkit::Element& element);
  virtual std::uint32_t Save() = 0;
  virtual std::uint32_t Load() = 0;

  const platform::htmlkit::Value& Value() const noexcept { return value_; }
  void SetValue(platform::htmlkit::Value value) { value_ = std::move(value); }
  const std::wstring& Scheme() const noexcept { return scheme_; }
  const std::wstring& Path() const noexcept { return path_; }
  const std::wstring& Context() const noexcept { return context_; }
  const std::wstring& Convert() const noexcept { return convert_; }

 private:
  platform::htmlkit::Value value_;
  std::wstring scheme_;
  std::wstring path_;
  std::wstring context_;
  std::wstring convert_;
};

class QvConfigFactory {
 public:
  virtual ~QvConfigFactory() = default;
  // kind is always 0 here; a null key binds the element's own attributes.
  virtual std::unique_ptr<QvCfg_Item> CreateItem(const platform::htmlkit::Element& element, std::uint32_t kind,
                                                 const std::wstring* context, const std::wstring* key) = 0;
};
