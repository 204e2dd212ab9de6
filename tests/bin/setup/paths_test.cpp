#include "bin/setup/core/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zelvane::setup {
namespace {

TEST(Paths, SameAndInsideByComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
    bool a_inside_b;
  };
  const Case cases[] = {
      {R"(C:\Program Files\Zelvane\0.4.5)", R"(C:\Program Files\Zelvane\0.4.5)", true, true},
      {R"(C:\Program Files\Zelvane\0.4.5)", R"(C:/Program Files/Zelvane/0.4.5)", true, true},
      {R"(C:\Program Files\Zelvane\0.4.5\)", R"(C:\Program Files\\Zelvane\0.4.5)", true, true},
      {R"(c:\Program Files\Zelvane)", R"(C:\Program Files\Zelvane)", true, true},
      {R"(C:\program files\Zelvane)", R"(C:\Program Files\Zelvane)", false, false},
      {R"(D:\Program Files\Zelvane)", R"(C:\Program Files\Zelvane)", false, false},
      {R"(C:\Program Files\Zelvane\0.4.5\Zelvane.exe)", R"(C:\Program Files\Zelvane\0.4.5)", false, true},
      {R"(C:\Program Files\Zelvane\0.4.5\driver\x)", R"(c:/Program Files/Zelvane/0.4.5/)", false, true},
      // A longer name is not inside its prefix text.
      {R"(C:\Program Files\Zelvane\0.4.50\Zelvane.exe)", R"(C:\Program Files\Zelvane\0.4.5)", false, false},
      {R"(C:\Program Files\Zelvane)", R"(C:\Program Files\Zelvane\0.4.5)", false, false},
      {R"(\Zelvane)", R"(Zelvane)", false, false},
      {R"(\\server\share\x)", R"(\\server\share)", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(same_path(c.a, c.b), c.same);
    EXPECT_EQ(same_path(c.b, c.a), c.same);
    EXPECT_EQ(path_starts_with(c.a, c.b), c.a_inside_b);
    EXPECT_EQ(compare_paths(c.a, c.b) == 0, c.same);
  }
}

TEST(Paths, ParentLastAndJoin) {
  struct Case {
    const char* path;
    const char* parent;  // nullptr: none
    const char* last;
  };
  const Case cases[] = {
      {R"(C:\Program Files\Zelvane\0.4.5)", R"(C:\Program Files\Zelvane)", "0.4.5"},
      {R"(C:\Program Files\Zelvane\0.4.5\)", R"(C:\Program Files\Zelvane)", "0.4.5"},
      {R"(C:/a//b)", R"(C:/a)", "b"},
      {R"(C:\Zelvane)", R"(C:\)", "Zelvane"},
      {R"(C:Zelvane)", nullptr, "C:Zelvane"},
      {R"(C:\)", nullptr, ""},
      {R"(C:)", nullptr, ""},
      {R"(\)", nullptr, ""},
      {R"(\Zelvane)", R"(\)", "Zelvane"},
      {"Zelvane.exe", nullptr, "Zelvane.exe"},
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto parent = parent_path(c.path);
    if (c.parent == nullptr) {
      EXPECT_FALSE(parent.has_value()) << *parent;
    } else {
      ASSERT_TRUE(parent.has_value());
      EXPECT_EQ(*parent, c.parent);
    }
    EXPECT_EQ(last_component(c.path), c.last);
  }
  EXPECT_EQ(join_path(R"(C:\Program Files)", "Zelvane"), R"(C:\Program Files\Zelvane)");
  EXPECT_EQ(join_path(R"(C:\)", "Zelvane"), R"(C:\Zelvane)");
  EXPECT_EQ(join_path("C:/x/", "y"), "C:/x/y");
  EXPECT_EQ(join_path("", "y"), "y");
}

TEST(Paths, DescendingOrderPutsInnerFoldersFirst) {
  std::vector<std::string> folders = {
      R"(C:\P\Zelvane\0.4.5)",
      R"(C:\P\Zelvane\0.4.5\licenses)",
      R"(C:\P\Zelvane\0.4.5\driver)",
      R"(c:\P\Zelvane\0.4.5\licenses\openssl\3.0)",
      R"(C:\P\Zelvane\0.4.5\licenses\openssl)",
      R"(C:\P\Zelvane\0.4.5\licenses-old)",
  };
  std::ranges::sort(folders, [](const std::string& a, const std::string& b) { return compare_paths(a, b) > 0; });
  const std::vector<std::string> expected = {
      R"(C:\P\Zelvane\0.4.5\licenses-old)",
      R"(c:\P\Zelvane\0.4.5\licenses\openssl\3.0)",
      R"(C:\P\Zelvane\0.4.5\licenses\openssl)",
      R"(C:\P\Zelvane\0.4.5\licenses)",
      R"(C:\P\Zelvane\0.4.5\driver)",
      R"(C:\P\Zelvane\0.4.5)",
  };
  EXPECT_EQ(folders, expected);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    for (std::size_t j = i + 1; j < folders.size(); ++j) {
      // Every folder comes after the folders inside it.
      EXPECT_FALSE(path_starts_with(folders[j], folders[i]) && !same_path(folders[i], folders[j]))
          << folders[j] << " before " << folders[i];
    }
  }
}

}  // namespace
}  // namespace zelvane::setup
