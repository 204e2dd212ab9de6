// The stand-in powershell.exe's part for the installer's shortcut scripts: it reads the paths out
// of the script text and does what the script asks through IShellLinkW, so the harness finds real
// shortcut files.
#pragma once

#include <optional>
#include <string_view>

// The script's exit code when it is a shortcut script, none otherwise.
std::optional<int> act_out_shortcut_script(std::wstring_view script);
