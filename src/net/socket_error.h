// The platform-neutral kind of a socket error, from the system's code. Kept apart from the two
// socket implementations so both tables are tested natively.
#pragma once

#include <string_view>

#include "util/error.h"

namespace zelvane {

// errno values of the system this is compiled for.
IoKind io_kind_from_errno(int code);
// Windows Sockets codes (WSAE...), by number.
IoKind io_kind_from_wsa(int code);

// Error::io(kind, code, "<system text> (os error N)").
Error socket_error(IoKind kind, int code, std::string_view system_text);

}  // namespace zelvane
