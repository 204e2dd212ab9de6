// This process's preferences file, over the platform's LOCALAPPDATA lookup and file steps.
#include "win/ui/preferences.h"

namespace zelvane {

std::filesystem::path preferences_path() {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  return preferences_path_from(local_app_data_folder(), ec ? std::filesystem::path() : temp);
}

Preferences load_preferences() { return load_preferences_from(preferences_path()); }

Status save_preferences(const Preferences& preferences) {
  return save_preferences_to(preferences_path(), preferences, system_file_ops());
}

}  // namespace zelvane
