#include "util/error.h"

namespace zelvane {

Error Error::io(IoKind kind, int code, std::string message) {
  Error e(std::move(message));
  e.io_kind_ = kind;
  e.os_code_ = code;
  return e;
}

Error Error::connect_failure(std::string address, Error cause) {
  std::string message = "TCP connection to " + address + " failed: " + cause.message();
  Error e(std::move(message), std::move(cause));
  e.connect_address_ = std::move(address);
  return e;
}

std::string Error::chain_text() const {
  std::string text = message_;
  for (const Error* c = cause(); c != nullptr; c = c->cause()) {
    text += ": ";
    text += c->message();
  }
  return text;
}

}  // namespace zelvane
