#include "client/ui_lib/htm_layout_cookie_archive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <boost/archive/xml_wiarchive.hpp>
#include <boost/archive/xml_woarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <exception>
#include <sstream>
#include <utility>

namespace boost::serialization {

template <class Archive>
void serialize(Archive& archive, kzr::ui_lib::HtmLayoutCookieManager::HtmlCookie& cookie, unsigned int) {
  archive& make_nvp("name", cookie.name);
  archive& make_nvp("content", cookie.content);
  archive& make_nvp("path", cookie.path);
  archive& make_nvp("expiration", cookie.expiration);
}

}  // namespace boost::serialization

namespace kzr::ui_lib {
namespace {

using CookieMap = HtmLayoutCookieManager::CookieMap;
using PathCookies = std::map<std::wstring, HtmLayoutCookieManager::HtmlCookie>;

// Readers in the shapes Boost writes a map of maps in (each level a count, an
// item version and its items, each item "first" and "second"), one type for
// each type written, in the same order, so that the archive's class numbers
// match. Unlike Boost's own map loading, each cookie is kept as soon as it
// was read whole, so a damaged file keeps every cookie before the damage.
template <class Archive, class ReadItem>
void ReadItems(Archive& archive, ReadItem read_item) {
  boost::serialization::collection_size_type count;
  archive >> boost::serialization::make_nvp("count", count);
  boost::serialization::item_version_type item_version(0);
  if (boost::archive::library_version_type(3) < archive.get_library_version()) {
    archive >> boost::serialization::make_nvp("item_version", item_version);
  }
  for (std::size_t left = std::as_const(count); left > 0; --left) read_item();
}

struct CookieRead {
  PathCookies& into;
  template <class Archive>
  void serialize(Archive& archive, unsigned int) {
    std::wstring name;
    HtmLayoutCookieManager::HtmlCookie cookie;
    archive >> boost::serialization::make_nvp("first", name);
    archive >> boost::serialization::make_nvp("second", cookie);
    into[name] = std::move(cookie);
  }
};

struct PathCookiesRead {
  PathCookies& into;
  template <class Archive>
  void serialize(Archive& archive, unsigned int) {
    ReadItems(archive, [&] {
      CookieRead item{into};
      archive >> boost::serialization::make_nvp("item", item);
    });
  }
};

struct PathRead {
  CookieMap& into;
  template <class Archive>
  void serialize(Archive& archive, unsigned int) {
    std::wstring path;
    archive >> boost::serialization::make_nvp("first", path);
    PathCookiesRead cookies{into[path]};
    archive >> boost::serialization::make_nvp("second", cookies);
  }
};

struct StoreRead {
  CookieMap& into;
  template <class Archive>
  void serialize(Archive& archive, unsigned int) {
    ReadItems(archive, [&] {
      PathRead item{into};
      archive >> boost::serialization::make_nvp("item", item);
    });
  }
};

}  // namespace

std::optional<std::wstring> WriteCookieArchive(const HtmLayoutCookieManager::CookieMap& cookies) {
  std::wostringstream stream;
  try {
    // The archive's end is written when it goes, before the text is taken.
    boost::archive::xml_woarchive archive(stream, boost::archive::no_header);
    archive << boost::serialization::make_nvp("cookies", cookies);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!stream) return std::nullopt;
  return stream.str();
}

HtmLayoutCookieManager::CookieMap ReadCookieArchive(const std::wstring& text) {
  CookieMap cookies;
  std::wistringstream stream(text);
  try {
    boost::archive::xml_wiarchive archive(stream, boost::archive::no_header);
    StoreRead store{cookies};
    archive >> boost::serialization::make_nvp("cookies", store);
  } catch (const std::exception&) {
    // What was read before the damage stays.
  }
  std::erase_if(cookies, [](const auto& path) { return path.second.empty(); });
  return cookies;
}

}  // namespace kzr::ui_lib
