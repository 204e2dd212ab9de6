// Starting the sender through the desktop shell, so that it runs with the rights of the user's
// desktop and not with the installer's administrator rights.
#pragma once

#include <windows.h>

#include <exdisp.h>
#include <shldisp.h>
#include <shobjidl.h>

#include <string_view>

#include "util/error.h"

namespace zelvane::setup {

inline constexpr std::string_view kMissingAppDirectory = "Missing app directory";

// Each call of the route to the shell's ShellExecute, one per step. The defaults make the real
// calls; a test overrides one to fail it. A step that gives S_OK but no pointer fails too.
class ShellLaunchSteps {
 public:
  virtual ~ShellLaunchSteps() = default;
  virtual HRESULT initialize_com();
  virtual void uninitialize_com();
  virtual HRESULT create_shell_windows(IShellWindows** out);
  virtual HRESULT find_desktop_window(IShellWindows* windows, IDispatch** out);
  virtual HRESULT top_level_browser(IDispatch* desktop, IShellBrowser** out);
  virtual HRESULT active_shell_view(IShellBrowser* browser, IShellView** out);
  virtual HRESULT folder_view(IShellView* view, IShellFolderViewDual** out);
  virtual HRESULT shell_dispatch(IShellFolderViewDual* folder_view, IShellDispatch2** out);
  virtual HRESULT shell_execute(IShellDispatch2* shell, BSTR file, BSTR folder);
};

// program_path is UTF-8. Starts it with no arguments in its own folder and does not wait.
Status launch_unelevated(std::string_view program_path);
Status launch_unelevated(std::string_view program_path, ShellLaunchSteps& steps);

}  // namespace zelvane::setup
