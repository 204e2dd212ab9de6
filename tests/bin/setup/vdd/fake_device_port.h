// A DevicePort over plain data that records every SetupAPI call it stands for, in order, and fails
// the first call whose name is in `failures`. Registering the created device makes it the device
// at its instance id (`registered`); removing it takes it away again.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bin/setup/vdd/device_port.h"
#include "text/utf16.h"

namespace zelvane::setup {

class FakeDevicePort final : public DevicePort {
 public:
  struct Device {
    std::string instance_id;
    std::vector<std::string> hardware_ids;
  };

  // The present display devices, as SetupDiGetClassDevsW(DIGCF_PRESENT) lists them.
  std::vector<Device> present;
  // Devices that exist (present or not), found by open.
  std::vector<Device> registered;
  std::vector<std::string> calls;
  std::map<std::string, Error> failures;
  // The member index at which enumeration fails with `member_error`; none by default.
  std::optional<std::uint32_t> member_error_at;
  bool reboot = false;

  std::optional<Device> registered_device(const std::string& id) const {
    for (const Device& d : registered) {
      if (d.instance_id == id) return d;
    }
    return std::nullopt;
  }

  Result<std::unique_ptr<DeviceList>> present_display_devices() override;
  Result<std::unique_ptr<DeviceList>> new_display_device_list() override;

  // Records the call; gives its injected error, if any.
  std::optional<Error> call(const std::string& name, const std::string& detail = {}) {
    calls.push_back(detail.empty() ? name : name + " " + detail);
    auto it = failures.find(name);
    if (it == failures.end()) return std::nullopt;
    return it->second;
  }
};

class FakeDeviceList final : public DeviceList {
 public:
  FakeDeviceList(FakeDevicePort& port, std::vector<FakeDevicePort::Device> members)
      : port_(port), members_(std::move(members)) {}
  ~FakeDeviceList() override { port_.calls.push_back("destroy_list"); }

  Result<bool> select_member(std::uint32_t index) override {
    if (auto e = port_.call("enum_member", std::to_string(index))) return std::unexpected(*e);
    if (port_.member_error_at == index) return std::unexpected(Error("member error"));
    if (index >= members_.size()) return false;
    current_ = members_[index];
    return true;
  }
  std::vector<std::string> hardware_ids() override {
    port_.calls.push_back("hardware_ids");
    return current_.hardware_ids;
  }
  Status create_device(std::string_view instance_id, std::string_view description) override {
    if (auto e = port_.call("create_device", std::string(instance_id) + " | " + std::string(description))) {
      return std::unexpected(*e);
    }
    current_ = {std::string(instance_id), {}};
    return {};
  }
  Status open_device(std::string_view instance_id) override {
    if (auto e = port_.call("open_device", std::string(instance_id))) return std::unexpected(*e);
    auto device = port_.registered_device(std::string(instance_id));
    if (!device) return std::unexpected(Error("no such device"));
    current_ = *device;
    return {};
  }
  Status set_hardware_ids(std::u16string_view multi_sz) override {
    std::string shown;
    for (char16_t unit : multi_sz) shown += unit == 0 ? std::string("<NUL>") : utf8_from_utf16(std::u16string(1, unit));
    if (auto e = port_.call("set_hardware_ids", shown)) return std::unexpected(*e);
    current_.hardware_ids.clear();
    std::u16string piece;
    for (char16_t unit : multi_sz) {
      if (unit == 0) {
        if (!piece.empty()) current_.hardware_ids.push_back(utf8_from_utf16(piece));
        piece.clear();
      } else {
        piece += unit;
      }
    }
    return {};
  }
  Status call_class_installer(ClassInstallerCall which) override {
    const bool reg = which == ClassInstallerCall::register_device;
    if (auto e = port_.call(reg ? "register" : "remove")) return std::unexpected(*e);
    auto& all = port_.registered;
    std::erase_if(all, [&](const FakeDevicePort::Device& d) { return d.instance_id == current_.instance_id; });
    if (reg) all.push_back(current_);
    return {};
  }
  Status read_install_params() override { return status_of(port_.call("read_params")); }
  Status write_single_inf_params(std::u16string_view inf_path) override {
    return status_of(port_.call("write_params", utf8_from_utf16(inf_path)));
  }
  Status build_compatible_drivers() override { return status_of(port_.call("build_drivers")); }
  Status select_first_compatible_driver() override { return status_of(port_.call("select_driver")); }
  Result<bool> install_selected_driver() override {
    if (auto e = port_.call("install")) return std::unexpected(*e);
    return port_.reboot;
  }
  Status destroy_compatible_drivers() override { return status_of(port_.call("destroy_drivers")); }

 private:
  static Status status_of(std::optional<Error> e) {
    if (e) return std::unexpected(*e);
    return {};
  }
  FakeDevicePort& port_;
  std::vector<FakeDevicePort::Device> members_;
  FakeDevicePort::Device current_;
};

inline Result<std::unique_ptr<DeviceList>> FakeDevicePort::present_display_devices() {
  if (auto e = call("present_list")) return std::unexpected(*e);
  return std::make_unique<FakeDeviceList>(*this, present);
}

inline Result<std::unique_ptr<DeviceList>> FakeDevicePort::new_display_device_list() {
  if (auto e = call("new_list")) return std::unexpected(*e);
  return std::make_unique<FakeDeviceList>(*this, std::vector<Device>{});
}

}  // namespace zelvane::setup
