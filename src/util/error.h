// The one error type of the portable code: a message and an optional chain of causes, printed as
// "message: cause: cause". Two kinds are recognised later by the code that reports them, so they
// carry typed data: an I/O error (its kind and the system's own code) and a failed TCP connect.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace zelvane {

enum class IoKind {
  other,
  would_block,
  timed_out,
  interrupted,
  connection_refused,
  connection_reset,
  connection_aborted,
  not_connected,
  permission_denied,
  addr_not_available,
  addr_in_use,
  network_unreachable,
  host_unreachable,
  broken_pipe,
  write_zero,
  unexpected_eof,
  invalid_input,
  not_found,
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  // Context over cause: the chain reads "message: <cause chain>".
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  // An I/O error from the socket layer or a file; code is the system's code (errno or a
  // Windows Sockets code), 0 when there is none.
  static Error io(IoKind kind, int code, std::string message);
  // "TCP connection to ADDRESS failed: <cause message>", with the cause also as the next link.
  static Error connect_failure(std::string address, Error cause);

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  bool is_io() const { return io_kind_.has_value(); }
  IoKind io_kind() const { return io_kind_.value_or(IoKind::other); }
  int os_code() const { return os_code_; }

  bool is_connect_failure() const { return connect_address_.has_value(); }
  // Only for a connect failure: the dialled address as text.
  const std::string& connect_address() const { return *connect_address_; }

  // The message followed, for each cause in turn, by ": " and that cause's message.
  std::string chain_text() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::optional<IoKind> io_kind_;
  int os_code_ = 0;
  std::optional<std::string> connect_address_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(std::string message, Error cause) {
  return std::unexpected(Error(std::move(message), std::move(cause)));
}

}  // namespace zelvane
