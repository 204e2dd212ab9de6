/*
 * Joins the host name fixed at build time into two page addresses; compilation stops when no host
 * name is defined.
 */
#include "win/ui/site.h"

#ifndef ZELVANE_SITE_HOST
#error "ZELVANE_SITE_HOST comes from the build (the CMake cache variable of the same name)"
#endif

namespace zelvane {

std::string_view site_host() { return ZELVANE_SITE_HOST; }

std::string privacy_page_url() { return "https://" + std::string(site_host()) + "/privacy"; }

std::string download_page_url() { return "https://" + std::string(site_host()) + "/#download"; }

}  // namespace zelvane
