// Opening a path or web address in its default program, for both windows' links and buttons.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string_view>

namespace zelvane::win {

// The call that shell_open makes; a test hands in one that also looks at where it runs and what
// it is asked.
using ShellExecuteCall = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

// ShellExecuteExW(no window, "open", target, no parameters, no folder, SW_SHOWNORMAL, with
// SEE_MASK_NOASYNC and SEE_MASK_FLAG_NO_UI), made on a short-lived thread of its own that has
// joined a single-threaded apartment: the UI thread is in the multithreaded one, and some of the
// shell's handlers work only in an STA. Returns once the call has, with its hInstApp (above 32
// when it worked); callers ignore it (no browser, no program for text files: nothing happens).
// Called on the UI thread, from inside a handler.
INT_PTR shell_open(std::string_view target, ShellExecuteCall call = ShellExecuteExW);

}  // namespace zelvane::win
