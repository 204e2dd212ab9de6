// The sender's user settings and their file, preferences.json. The record is read once at start
// and written whole after every change, always on the UI thread; nothing guards it.
//
// The file's form is fixed: keys in field order, two-space indentation, LF line ends, no final
// newline. The reader is strict on purpose (a repeated field, a null, a non-integer quality or a
// byte-order mark make the whole file unreadable) and the caller then starts from the defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace zelvane {

inline constexpr std::uint8_t kQualitySmooth = 30;
inline constexpr std::uint8_t kQualityBalanced = 60;
inline constexpr std::uint8_t kQualitySharp = 85;

struct DeviceOptions {
  bool extend = true;  // false: the device mirrors the primary display
  std::uint8_t quality = kQualityBalanced;
  bool operator==(const DeviceOptions&) const = default;
};

// Maps are keyed by device id and ordered by the bytes of the key (std::string's order).
struct Preferences {
  std::map<std::string, DeviceOptions> device_options;
  // Pairing credentials, protected for the current Windows user, as lower-case hex.
  std::map<std::string, std::string> credentials;
  bool background_notice_seen = false;
  bool install_seen = false;
  bool install_hidden = false;
  bool install_connected = false;
  // "" follows the system; "zh", "en", "zh-Hant" are what the UI writes. Anything else read from
  // the file is kept and written back as it is.
  std::string language;
  // Receiver certificate digests as the 64 upper-case hex digits of the Paired event.
  std::map<std::string, std::string> pins;
  bool operator==(const Preferences&) const = default;
};

// The options a device uses: its entry, or extend with Balanced quality when it has none.
DeviceOptions options_for(const Preferences& preferences, const std::string& device_id);

// The file's exact written form.
std::string write_preferences(const Preferences& preferences);

// Parses a whole file. Errors name the shape that was expected; they are never shown to the user.
Result<Preferences> read_preferences(std::string_view text);

// <local_app_data>/Dravilen/preferences.json, or under temp_folder when the variable is unset.
// A set but empty variable gives the relative path Dravilen/preferences.json.
std::filesystem::path preferences_path_from(const std::optional<std::filesystem::path>& local_app_data,
                                            const std::filesystem::path& temp_folder);

// Platform layer: the value of LOCALAPPDATA, none when it is not set.
std::optional<std::filesystem::path> local_app_data_folder();

// The same for this process, from LOCALAPPDATA and the process's temporary folder.
std::filesystem::path preferences_path();

// The file at path parsed, or every field at its default when it is missing or unreadable. The
// reason is dropped: a bad file is replaced at the next save. Before that, a file that has
// content but cannot be read is copied to unreadable_copy_path (replacing an older copy), so
// what it held is not lost with it.
Preferences load_preferences_from(const std::filesystem::path& path);
// "<path>.unreadable".
std::filesystem::path unreadable_copy_path(const std::filesystem::path& path);
Preferences load_preferences();  // at preferences_path

// The two file-system steps of a save, so that a test can make either one fail.
struct FileReplaceOps {
  // Creates or truncates path and writes all bytes to stable storage.
  std::function<Status(const std::filesystem::path& path, std::string_view bytes)> write_new;
  // Moves from over to, replacing it in one step.
  std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)> replace;
  std::function<void(const std::filesystem::path& path)> remove;
};

// Platform layer: this platform's steps (CreateFileW/FlushFileBuffers/MoveFileExW on Windows, fsync and rename
// elsewhere).
const FileReplaceOps& system_file_ops();

// Writes bytes to "<target>.tmp" beside target and then moves it over target, so that a failed or
// interrupted write never leaves a truncated target behind: it keeps its old content.
Status replace_file_contents(const std::filesystem::path& target, std::string_view bytes,
                             const FileReplaceOps& ops);

// Creates the file's folder (a failure is ignored; the write then reports it) and replaces the
// file with the record's written form.
Status save_preferences_to(const std::filesystem::path& path, const Preferences& preferences,
                           const FileReplaceOps& ops);

// The same at preferences_path with system_file_ops. Every caller ignores the result; the record in memory keeps the change.
Status save_preferences(const Preferences& preferences);

}  // namespace zelvane
