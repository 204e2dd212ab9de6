/*
 * Checks how Windows error codes become message text and error kinds. HRESULTs are printed in
 * hexadecimal and file system errors in decimal, while Win32 codes are first converted to an
 * HRESULT.
 */
#include "win/common/win_error_text.h"

#include <gtest/gtest.h>

namespace zelvane::win {
namespace {

TEST(WindowsErrorText, DescriptionThenUpperCaseCode) {
  const struct {
    const char* description;
    std::uint32_t hr;
    const char* expected;
  } cases[] = {
      {"Access is denied.\r\n", 0x80070005u, "Access is denied. (0x80070005)"},
      {"Unspecified error \t\r\n ", 0x80004005u, "Unspecified error (0x80004005)"},
      {"  leading blanks stay", 0x887A0001u, "  leading blanks stay (0x887A0001)"},
      {"", 0x887A0022u, "(0x887A0022)"},
      {" \r\n", 0xDEADBEEFu, "(0xDEADBEEF)"},
      {"small code", 0x1u, "small code (0x00000001)"},
  };
  for (const auto& c : cases) {
    // Trailing blanks and line ends are trimmed but leading ones stay. If nothing is left, the
    // code stands alone without a space before it.
    EXPECT_EQ(windows_error_text(c.description, c.hr), c.expected) << c.description;
  }
}

TEST(WindowsErrorText, Win32CodesGoThroughTheirHresult) {
  // A Win32 code goes into the low 16 bits under 0x80070000: 1460 is 0x5B4 and gives 0x800705B4.
  // Zero stays zero, as it means success.
  EXPECT_EQ(hresult_from_win32(5), 0x80070005u);
  EXPECT_EQ(hresult_from_win32(1460), 0x800705B4u);
  EXPECT_EQ(hresult_from_win32(0x80004005u), 0x80004005u);  // already an HRESULT
  EXPECT_EQ(hresult_from_win32(0), 0u);
  // A failure that left last-error 0 must not print as success.
  EXPECT_EQ(hresult_from_last_error(0), kEFail);
  EXPECT_EQ(hresult_from_last_error(2), 0x80070002u);
  EXPECT_EQ(windows_error_text("", hresult_from_last_error(0)), "(0x80004005)");
}

TEST(WindowsErrorText, FileSystemErrorsShowTheDecimalCode) {
  EXPECT_EQ(os_error_text("The system cannot find the file specified.\r\n", 2),
            "The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(os_error_text("", 1234), "(os error 1234)");
  EXPECT_EQ(io_kind_from_win32(2), IoKind::not_found);
  EXPECT_EQ(io_kind_from_win32(3), IoKind::not_found);
  EXPECT_EQ(io_kind_from_win32(5), IoKind::permission_denied);
  // A code without a mapping of its own falls back to other.
  EXPECT_EQ(io_kind_from_win32(9999), IoKind::other);
}

}  // namespace
}  // namespace zelvane::win
