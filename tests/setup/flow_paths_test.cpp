/*
 * Pins how the path helpers compare and split Windows paths, using literal strings. Comparison and
 * prefix tests go by whole components; parent, join and last component are tried at drive roots
 * and with trailing separators.
 */
#include "bin/setup/flow/flow_paths.h"

#include <gtest/gtest.h>

namespace zelvane::setup {
namespace {

TEST(FlowPaths, ComparisonByComponents) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"C:\\Program Files\\Zelvane\\0.4.5", "c:/Program Files//Zelvane/0.4.5/", true},
      {"C:\\Program Files\\Zelvane\\0.4.5", "C:\\program files\\Zelvane\\0.4.5", false},
      {"C:\\a", "C:\\a\\b", false},
      {"D:\\a", "C:\\a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " | " << c.b;
  EXPECT_TRUE(path_starts_with("C:\\a\\b\\c.exe", "c:/a/b/"));
  // "C:\a\bc" begins with the characters of "C:\a\b", but its second component differs, so a plain
  // string prefix test would wrongly accept it.
  EXPECT_FALSE(path_starts_with("C:\\a\\bc\\c.exe", "C:\\a\\b"));
}

TEST(FlowPaths, ParentsAndJoins) {
  EXPECT_EQ(parent_path("C:\\Program Files\\Zelvane\\0.4.5\\"), "C:\\Program Files\\Zelvane");
  EXPECT_EQ(parent_path("C:\\Zelvane"), "C:\\");
  EXPECT_EQ(parent_path("C:\\"), std::nullopt);
  EXPECT_EQ(parent_path("0.4.5"), std::nullopt);
  EXPECT_EQ(join_path("C:\\", "Zelvane"), "C:\\Zelvane");
  EXPECT_EQ(join_path("C:\\a", "b"), "C:\\a\\b");
  EXPECT_EQ(last_component("C:/a/0.4.5//"), "0.4.5");
}

}  // namespace
}  // namespace zelvane::setup
