// Named objects through which the sender and the installer see each other. The sender creates the
// mutex for its single instance; the installer holds the same mutex while it replaces or removes
// files, so a sender started meanwhile gives up. Both programs include this one header.
#pragma once

#include <string_view>

namespace zelvane::instance {

inline constexpr std::string_view kSenderMutexName = "Local\\Zelvane.Desktop.Sender";
inline constexpr std::wstring_view kSenderMutexNameWide = L"Local\\Zelvane.Desktop.Sender";

}  // namespace zelvane::instance
