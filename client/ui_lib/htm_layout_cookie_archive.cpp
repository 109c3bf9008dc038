#include "client/ui_lib/htm_layout_cookie_archive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/xml_wiarchive.hpp>
#include <boost/archive/xml_woarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <exception>
#include <sstream>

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
  HtmLayoutCookieManager::CookieMap cookies;
  std::wistringstream stream(text);
  try {
    boost::archive::xml_wiarchive archive(stream, boost::archive::no_header);
    archive >> boost::serialization::make_nvp("cookies", cookies);
  } catch (const std::exception&) {
    // What was read before the damage stays.
  }
  return cookies;
}

}  // namespace kzr::ui_lib
