/*
 * Builds the staged tree. Every payload file is written and verified first, then an update decides
 * whether the previous driver settings replace the template just written, then the catalog is
 * checked and the running program is copied in last. Each step returns at its first error and
 * leaves what it wrote so far. copy_installation_tree is separate and has to run before
 * stage_payload on an update, since its copies would otherwise land on top of the new payload.
 */
#include "bin/setup/staging/staging.h"

#include <algorithm>
#include <string>

#include "bin/setup/core/paths.h"
#include "bin/setup/core/names.h"
#include "bin/setup/files/file_tree.h"
#include "bin/setup/vdd/catalog_check.h"
#include "bin/setup/vdd/driver_config.h"
#include "text/utf8.h"
#include "tls/tls_client.h"
#include "win/driver/driver_package.h"

namespace zelvane::setup {
namespace {

// What the old default had in the place where the template now has driver::kSettingsMonitorCount.
constexpr std::string_view kOldDefaultCount = "<count>1</count>";

// Payload paths use "/", the disk paths "\": "a/b.txt" becomes "a\b.txt".
std::string windows_relative(std::string_view relative_path) {
  std::string path(relative_path);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Makes the missing parent folders, writes the file, then reads it back and compares digests, so a
// file that differs on disk from the bytes in the image stops the staging.
Status write_and_verify(FileSystem& files, const std::string& target, std::span<const std::uint8_t> bytes) {
  if (std::optional<std::string> parent = parent_path(target)) {
    if (Status s = files.create_dir_all(*parent); !s) return s;
  }
  if (Status s = files.write_file(target, bytes); !s) return s;
  Result<std::string> back = files.read_file(target);
  if (!back) return std::unexpected(std::move(back.error()));
  Result<Sha256Digest> written = sha256(as_bytes(*back));
  Result<Sha256Digest> expected = sha256(bytes);
  // A digest that could not be computed counts as a mismatch, so no file passes unchecked.
  if (!written || !expected || *written != *expected) return fail(std::string(kPayloadIntegrity));
  return {};
}

// A view into the payload's bytes, or an empty view when the payload has no settings file.
std::string_view settings_template_of(std::span<const PayloadFile> payload) {
  const std::string wanted = std::string(driver::kFolder) + "/" + std::string(driver::kSettingsFile);
  for (const PayloadFile& file : payload) {
    if (file.relative_path == wanted) {
      return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
    }
  }
  return {};
}

bool is_json_true(const Json& record, std::string_view key) {
  const Json& value = json_get(record, key);
  // Only the JSON boolean true counts; 1 or "true" do not. The type is tested first so that
  // get<bool> runs on a boolean alone.
  return value.is_boolean() && value.get<bool>();
}

// Whether the previous installation's configuration is the old default that this installer made
// and still owns; the checks run in this order and stop at the first that does not hold.
Result<bool> owned_old_default(const StagingRequest& request, std::string_view old_content,
                               std::string_view settings_template, StagingChecks& checks) {
  // Without a record this is a null value, which fails the object test below, so nothing counts as
  // owned.
  const Json record = request.previous_record.value_or(Json());
  if (!record.is_object() || !is_json_true(record, "driverOwned")) return false;
  if (!is_json_true(record, "configOwned")) return false;
  if (!checks.virtual_display_installed()) return false;
  Result<bool> points_here = checks.vddpath_points_at(*request.previous_dir);
  if (!points_here) return std::unexpected(std::move(points_here.error()));
  if (!*points_here) return false;
  return is_old_default_config(old_content, settings_template);
}

// Needs previous_dir to be set and the payload to be staged already: the new template then lies at
// staged_file, and this step either leaves it there or overwrites it with the old file.
Status decide_driver_config(StagingRequest& request, std::span<const PayloadFile> payload, FileSystem& files,
                            StagingChecks& checks) {
  const std::string settings = join_path(driver::kFolder, driver::kSettingsFile);
  const std::string old_file = join_path(*request.previous_dir, settings);
  const std::string staged_file = join_path(request.stage_dir, settings);
  // With no regular settings file in the old folder there is nothing to keep. The template stays,
  // and config_upgraded stays false because no old default was replaced.
  if (files.kind(old_file) != FileKind::regular) return {};
  Result<std::string> old_content = files.read_file(old_file);
  if (!old_content) return std::unexpected(std::move(old_content.error()));
  Result<bool> upgrade = owned_old_default(request, *old_content, settings_template_of(payload), checks);
  if (!upgrade) return std::unexpected(std::move(upgrade.error()));
  request.config_upgraded = *upgrade;
  // Nothing to copy: the template from the payload is already in place.
  if (*upgrade) return {};
  // The user's configuration, or one this installer does not own, survives byte for byte.
  return files.copy_file(old_file, staged_file);
}

}  // namespace

Result<bool> DriverStagingChecks::vddpath_points_at(std::string_view install_folder) {
  return setup::vddpath_points_at(registry_, install_folder);
}

Status DriverStagingChecks::verify_driver_catalog(std::string_view catalog_path) {
  return setup::verify_driver_catalog(runner_, catalog_path);
}

Status copy_installation_tree(FileSystem& files, std::string_view source, std::string_view destination) {
  // Runs before the folder is created, so a refused source leaves no empty destination behind.
  if (Status s = ensure_no_reparse_points(files, source); !s) return s;
  const std::string to(destination);
  if (Status s = files.create_dir(to); !s) return s;
  Result<std::vector<DirEntry>> entries = files.list_dir(std::string(source));
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const DirEntry& entry : *entries) {
    const std::string from_path = join_path(source, entry.name);
    const std::string to_path = join_path(to, entry.name);
    // Each entry is tested just before it is copied, files included. A link followed here could
    // bring in data from outside the tree, or make the recursion endless.
    if (Status s = ensure_no_reparse_points(files, from_path); !s) return s;
    Status copied = entry.is_directory ? copy_installation_tree(files, from_path, to_path)
                                       : files.copy_file(from_path, to_path);
    if (!copied) return copied;
  }
  return {};
}

Status stage_payload(StagingRequest& request, std::span<const PayloadFile> payload, FileSystem& files,
                     StagingChecks& checks) {
  // Cleared first, so a request used before cannot carry an old true into an early error return.
  request.config_upgraded = false;
  // The payload goes on top of whatever the stage holds. Files of a previous tree that the payload
  // does not name stay as they are.
  for (const PayloadFile& file : payload) {
    const std::string target = join_path(request.stage_dir, windows_relative(file.relative_path));
    if (Status s = write_and_verify(files, target, file.bytes); !s) return s;
  }
  if (request.previous_dir) {
    if (Status s = decide_driver_config(request, payload, files, checks); !s) return s;
  }
  // The staged copy is what gets checked, and a refusal ends the staging before the uninstaller is
  // added.
  const std::string catalog = join_path(join_path(request.stage_dir, driver::kFolder), driver::kCatalogFile);
  if (Status s = checks.verify_driver_catalog(catalog); !s) return s;
  Result<std::string> self = files.running_program_path();
  if (!self) return std::unexpected(std::move(self.error()));
  return files.copy_file(*self, join_path(request.stage_dir, kUninstallerFile));
}

// Rebuilds the old default from the current template and compares whole texts, so one extra space
// or comment in existing makes the answer false.
bool is_old_default_config(std::string_view existing, std::string_view settings_template) {
  if (!is_valid_utf8(existing) || !is_valid_utf8(settings_template)) return false;
  std::string expected = normalize_line_endings(settings_template);
  const std::string_view count = driver::kSettingsMonitorCount;
  const std::size_t at = expected.find(count);
  // The count must occur exactly once. With none or several it is unclear what the old default
  // looked like, and the answer is false, which keeps the user's file.
  if (at == std::string::npos || expected.find(count, at + 1) != std::string::npos) return false;
  expected.replace(at, count.size(), kOldDefaultCount);
  return normalize_line_endings(existing) == expected;
}

std::string normalize_line_endings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows, so "a\r\nb\r" becomes "a\nb\r". The bound test covers a
    // CR that ends the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace zelvane::setup
