/*
 * Checks how Windows error codes become Error values and text, along with the handle wrapper and
 * the UTF-8 conversions. Expected texts are mostly compared by their code suffix, because the
 * system's wording before it can vary with the language.
 */
#include "win/common/win_error.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "win/common/wide.h"

namespace zelvane::win {
namespace {

// The size test comes first, since the subtraction would wrap around for a text shorter than the
// suffix.
bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(WinError, SystemMessageThenCode) {
  const std::string text = hresult_message(E_OUTOFMEMORY);
  EXPECT_TRUE(ends_with(text, " (0x8007000E)")) << text;
  EXPECT_GT(text.size(), std::string(" (0x8007000E)").size()) << text;
  // System messages normally end in a line break, which would split a one-line error chain.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // A code without a system message is shown alone.
  EXPECT_EQ(hresult_message(static_cast<long>(0xA0BC1234u)), "(0xA0BC1234)");
}

TEST(WinError, ContextIsTheMessageAndTheWindowsErrorItsCause) {
  Error e = hresult_error("Could not create the device", E_OUTOFMEMORY);
  EXPECT_EQ(e.message(), "Could not create the device");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), hresult_message(E_OUTOFMEMORY));
  EXPECT_EQ(e.chain_text(), "Could not create the device: " + hresult_message(E_OUTOFMEMORY));
}

TEST(WinError, LastErrorGoesThroughItsHresultAndZeroIsEFail) {
  // Win32 code 5 becomes 0x80070005: the failure bit and the Win32 facility, with the code in the
  // low 16 bits.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_TRUE(ends_with(last_win32_error().message(), " (0x80070005)"));
  // Zero would convert to S_OK, so a failed step that left no error code has to report E_FAIL
  // instead.
  SetLastError(0);
  Error e = last_win32_error("Step");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_TRUE(ends_with(e.cause()->message(), "(0x80004005)")) << e.chain_text();
  EXPECT_EQ(e.chain_text().find("0x00000000"), std::string::npos);
}

TEST(WinError, FileErrorsAreTypedAndShowTheDecimalCode) {
  Error e = os_file_error(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(e.is_io());
  EXPECT_EQ(e.io_kind(), IoKind::not_found);
  EXPECT_EQ(e.os_code(), 2);
  EXPECT_TRUE(ends_with(e.message(), " (os error 2)")) << e.message();
}

TEST(WinError, ScopedKernelHandleClosesItsHandle) {
  HANDLE raw = nullptr;
  {
    ScopedKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event.is_valid());
    // The duplicate refers to the same event object, so it can still be queried once the block has
    // ended.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event.get(), GetCurrentProcess(), &raw, 0,
                                FALSE, DUPLICATE_SAME_ACCESS));
    // The event is manual-reset and stays signalled, so the wait after the block can return at
    // once with a zero timeout.
    EXPECT_TRUE(SetEvent(event.get()));
  }
  // The duplicate still works after the owner closed its own handle.
  EXPECT_EQ(WaitForSingleObject(raw, 0), WAIT_OBJECT_0);
  CloseHandle(raw);
  // INVALID_HANDLE_VALUE is not null, so a null check alone would accept it.
  EXPECT_FALSE(ScopedKernelHandle(INVALID_HANDLE_VALUE).is_valid());
}

TEST(WinError, WideTextRoundTrips) {
  // A fixed-size field with leftovers after the terminator: conversion must stop at the first NUL
  // and give four characters, not seven.
  const wchar_t field[8] = L"DISP\0xx";
  EXPECT_EQ(utf8_from_wide(field), "DISP");
  // The three bytes E6 B3 BD encode the single code point U+6CFD.
  EXPECT_EQ(wide_from_utf8("\xE6\xB3\xBD"), std::wstring(L"\u6CFD"));
}

}  // namespace
}  // namespace zelvane::win
