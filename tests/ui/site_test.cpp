#include "win/ui/site.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zelvane {
namespace {

TEST(Site, PagesAreSecureAddressesOnTheConfiguredHost) {
  EXPECT_EQ(site_host(), ZELVANE_TEST_SITE_HOST);
  EXPECT_EQ(privacy_page_url(), "https://" ZELVANE_TEST_SITE_HOST "/privacy");
  EXPECT_EQ(download_page_url(), "https://" ZELVANE_TEST_SITE_HOST "/#download");
}

// The compiled-in text must be LICENSE byte for byte: no line-end conversion, nothing cut.
TEST(Site, CarriedLicenceIsTheRepositoryLicence) {
  std::ifstream in(ZELVANE_TEST_LICENCE_FILE, std::ios::binary);
  ASSERT_TRUE(in) << ZELVANE_TEST_LICENCE_FILE;
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(carried_licence_text(), text.str());
  EXPECT_EQ(carried_licence_text().size(), 1075u);
  EXPECT_TRUE(carried_licence_text().starts_with("MIT License\n"));
}

}  // namespace
}  // namespace zelvane
