/*
 * Turns the number a failed socket call left behind into an IoKind, and packs kind, number and
 * text into one Error. There is one table per numbering, errno and Winsock; each platform's
 * error_from_code picks its own and hands the result to socket_error. A code without an entry
 * becomes IoKind::other, but the number itself still travels in the Error.
 */
#include "net/socket_error.h"

#include <cerrno>

#include "win/common/win_error_text.h"

namespace zelvane {

IoKind io_kind_from_errno(int code) {
  switch (code) {
    // Where both names have the same value, a second case label would be a duplicate and fail to
    // compile, hence the #if.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    // A non-blocking connect still under way counts as having to wait, not as a failure.
    case EINPROGRESS:
      return IoKind::would_block;
    case ETIMEDOUT: return IoKind::timed_out;
    case EINTR: return IoKind::interrupted;
    case ECONNREFUSED: return IoKind::connection_refused;
    case ECONNRESET: return IoKind::connection_reset;
    case ECONNABORTED: return IoKind::connection_aborted;
    case ENOTCONN: return IoKind::not_connected;
    case EACCES:
    case EPERM:
      return IoKind::permission_denied;
    case EADDRNOTAVAIL: return IoKind::addr_not_available;
    case EADDRINUSE: return IoKind::addr_in_use;
    case ENETUNREACH: return IoKind::network_unreachable;
    case EHOSTUNREACH: return IoKind::host_unreachable;
    case EPIPE: return IoKind::broken_pipe;
    case EINVAL: return IoKind::invalid_input;
    default: return IoKind::other;
  }
}

IoKind io_kind_from_wsa(int code) {
  switch (code) {
    // The numbers are written out so that this table also compiles where there is no Winsock
    // header.
    case 10004: return IoKind::interrupted;          // WSAEINTR
    case 10013: return IoKind::permission_denied;    // WSAEACCES
    case 10022: return IoKind::invalid_input;        // WSAEINVAL
    case 10035:                                      // WSAEWOULDBLOCK
    case 10036:                                      // WSAEINPROGRESS
    case 10037:                                      // WSAEALREADY
      return IoKind::would_block;
    case 10048: return IoKind::addr_in_use;          // WSAEADDRINUSE
    case 10049: return IoKind::addr_not_available;   // WSAEADDRNOTAVAIL
    case 10051: return IoKind::network_unreachable;  // WSAENETUNREACH
    case 10052:                                      // WSAENETRESET
    case 10054:                                      // WSAECONNRESET
      return IoKind::connection_reset;
    case 10053: return IoKind::connection_aborted;   // WSAECONNABORTED
    case 10057: return IoKind::not_connected;        // WSAENOTCONN
    // Sending after the socket was shut down, the counterpart of EPIPE in the errno table.
    case 10058: return IoKind::broken_pipe;          // WSAESHUTDOWN
    case 10060: return IoKind::timed_out;            // WSAETIMEDOUT
    case 10061: return IoKind::connection_refused;   // WSAECONNREFUSED
    case 10065: return IoKind::host_unreachable;     // WSAEHOSTUNREACH
    default: return IoKind::other;
  }
}

Error socket_error(IoKind kind, int code, std::string_view system_text) {
  return Error::io(kind, code, win::os_error_text(system_text, static_cast<std::uint32_t>(code)));
}

}  // namespace zelvane
