// The stage: a complete installation tree written beside the install folder before anything in
// the install folder is touched. An update's stage starts as a copy of the previous tree; then
// every payload file is written and read back against its digest, the driver's configuration is
// kept or upgraded, the catalog is checked where it lies and the running installer is copied in as
// the uninstaller. The setup flow removes the stage after any failure.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bin/setup/core/powershell.h"
#include "bin/setup/files/file_system.h"
#include "bin/setup/payload/payload.h"
#include "bin/setup/vdd/registry_port.h"
#include "util/error.h"
#include "util/json.h"

namespace zelvane::setup {

inline constexpr std::string_view kPayloadIntegrity = "Payload integrity check failed";

struct StagingRequest {
  std::string stage_dir;  // exists when staging starts
  // On an update: the registered install folder and the record read from it (both or neither).
  std::optional<std::string> previous_dir;
  std::optional<Json> previous_record;
  // Written by stage_payload: true only when the previous default configuration was replaced by
  // the new template.
  bool config_upgraded = false;
};

// What staging asks of the system beyond files.
class StagingChecks {
 public:
  virtual ~StagingChecks() = default;
  virtual bool virtual_display_installed() = 0;
  virtual Result<bool> vddpath_points_at(std::string_view install_folder) = 0;
  virtual Status verify_driver_catalog(std::string_view catalog_path) = 0;
};

// The checks as the installer makes them: the registry, PowerShell, and the device test it shares
// with the sender.
class DriverStagingChecks final : public StagingChecks {
 public:
  DriverStagingChecks(RegistryPort& registry, ScriptRunner& runner, std::function<bool()> installed)
      : registry_(registry), runner_(runner), installed_(std::move(installed)) {}
  bool virtual_display_installed() override { return installed_(); }
  Result<bool> vddpath_points_at(std::string_view install_folder) override;
  Status verify_driver_catalog(std::string_view catalog_path) override;

 private:
  RegistryPort& registry_;
  ScriptRunner& runner_;
  std::function<bool()> installed_;
};

// Copies the tree at source into destination, which is made as one new folder. Any reparse point
// at source, above it or anywhere inside it stops the copy; what was copied so far stays.
Status copy_installation_tree(FileSystem& files, std::string_view source, std::string_view destination);

Status stage_payload(StagingRequest& request, std::span<const PayloadFile> payload, FileSystem& files,
                     StagingChecks& checks);

// Whether existing is the previous default configuration: the template with its one
// "<count>3</count>" as "<count>1</count>", line endings CR LF or LF. Any other difference makes
// it the user's own.
bool is_old_default_config(std::string_view existing, std::string_view settings_template);

// Every CR LF becomes LF; a CR alone stays.
std::string normalize_line_endings(std::string_view text);

}  // namespace zelvane::setup
