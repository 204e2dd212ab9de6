// A RegistryPort over one optional value: what a read gives back, and what was written or deleted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bin/setup/vdd/registry_port.h"
#include "text/utf16.h"

namespace zelvane::setup {

class FakeRegistryPort final : public RegistryPort {
 public:
  // The value as RegGetValueW would leave it in the buffer; no value reads as code 2.
  std::optional<std::u16string> value;
  std::uint32_t read_code = 0;  // used when not 0, e.g. 1630 for a REG_EXPAND_SZ value
  std::optional<Error> write_failure;
  std::optional<Error> delete_failure;
  std::vector<std::string> calls;

  void set(std::string_view utf8) {
    value = utf16_from_utf8(utf8);
    value->push_back(u'\0');
  }

  ConfigPathRead read_config_path() override {
    calls.push_back("read");
    if (read_code != 0) return {read_code, {}};
    if (!value) return {kErrorFileNotFound, {}};
    ConfigPathRead read{0, *value};
    read.buffer.resize(kConfigPathReadUnits, u'\0');
    return read;
  }
  Status write_config_path(std::u16string_view folder) override {
    calls.push_back("write " + utf8_from_utf16(folder));
    if (write_failure) return std::unexpected(*write_failure);
    value = std::u16string(folder) + u'\0';
    return {};
  }
  Status delete_config_path() override {
    calls.push_back("delete");
    if (delete_failure) return std::unexpected(*delete_failure);
    value.reset();
    return {};
  }
  Error system_error(std::uint32_t code) override { return Error("win32 error " + std::to_string(code)); }
};

}  // namespace zelvane::setup
