// A fake of enabling's port, for the tests of enabling natively and under Wine.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "win/monitors/display_rules.h"

namespace zelvane::win {

// Windows' display settings as enabling sees them, with a record of what was applied.
// Tests under Wine derive from it to watch the calls.
class FakeDisplaySettings : public DisplaySettings {
 public:
  std::vector<OutputPlace> outputs;
  std::optional<Error> outputs_error;
  std::vector<AdapterEntry> adapters;  // index past the end: EnumDisplayDevicesW fails
  std::map<std::string, std::vector<DisplayMode>> modes;
  std::map<std::string, DisplayMode> current;
  long apply_result = 0;

  struct Applied {
    std::string device;
    std::optional<std::uint32_t> index;
    std::int32_t x, y;
  };
  std::vector<Applied> applied;
  std::uint32_t adapters_read = 0;

  Result<std::vector<OutputPlace>> active_outputs() override {
    if (outputs_error) return std::unexpected(*outputs_error);
    return outputs;
  }
  std::optional<AdapterEntry> adapter(std::uint32_t index) override {
    adapters_read = index + 1;
    if (index < adapters.size()) return adapters[index];
    return std::nullopt;
  }
  std::optional<DisplayMode> mode(const std::string& device, std::uint32_t index) override {
    auto it = modes.find(device);
    if (it == modes.end() || index >= it->second.size()) return std::nullopt;
    return it->second[index];
  }
  std::optional<DisplayMode> current_mode(const std::string& device) override {
    auto it = current.find(device);
    if (it == current.end()) return std::nullopt;
    return it->second;
  }
  long apply_mode(const std::string& device, std::optional<std::uint32_t> index, std::int32_t x,
                  std::int32_t y) override {
    applied.push_back({device, index, x, y});
    return apply_result;
  }
};

}  // namespace zelvane::win
