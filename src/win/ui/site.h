// The product's web site and the licence text the program carries. The site's host name is one
// build setting (the CMake cache variable ZELVANE_SITE_HOST); the install page shows it and the
// privacy and download buttons open pages on it. The licence text is the repository's LICENSE,
// compiled in, so that it can be shown when THIRD_PARTY_NOTICES.txt is missing beside the program.
#pragma once

#include <string>
#include <string_view>

namespace zelvane {

std::string_view site_host();
std::string privacy_page_url();   // https://HOST/privacy
std::string download_page_url();  // https://HOST/#download

std::string_view carried_licence_text();

inline constexpr std::string_view kNoticesFileName = "THIRD_PARTY_NOTICES.txt";

}  // namespace zelvane
