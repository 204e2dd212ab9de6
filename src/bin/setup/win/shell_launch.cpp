/*
 * Starts a program through the running desktop shell, so that it gets explorer's rights and not
 * those of an elevated installer. Control walks one chain, each link the input of the next: the
 * shell's window list, the desktop window, its browser, the active view, the view's automation
 * object and the shell's dispatch object, on which ShellExecute is called last. ShellLaunchSteps
 * has one call per link and is passed in by reference, while launch_unelevated keeps the order and
 * stops at the first link that fails.
 */
#include "bin/setup/win/shell_launch.h"

#include <shlobj.h>
#include <wrl/client.h>

#include "bin/setup/core/paths.h"
#include "win/common/wide.h"
#include "win/common/win_error.h"

namespace zelvane::setup {

using Microsoft::WRL::ComPtr;

namespace {

// A BSTR freed on every way out.
class ScopedBstr {
 public:
  explicit ScopedBstr(std::string_view text) {
    const std::wstring wide = win::wide_from_utf8(text);
    value_ = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  }
  ~ScopedBstr() { SysFreeString(value_); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  BSTR get() const { return value_; }

 private:
  BSTR value_ = nullptr;
};

// A variant cleared on every way out.
struct ScopedVariant {
  VARIANT value;
  // VariantClear reads the type tag, so it has to be VT_EMPTY from the start, even for a variant
  // that is never filled.
  ScopedVariant() { VariantInit(&value); }
  ~ScopedVariant() { VariantClear(&value); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
};

// Leaves COM at the end of the scope, but only once entered() was called: a CoUninitialize without
// a successful initialization before it would unbalance the thread's count.
class ComApartment {
 public:
  explicit ComApartment(ShellLaunchSteps& steps) : steps_(steps) {}
  ~ComApartment() {
    if (entered_) steps_.uninitialize_com();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  void entered() { entered_ = true; }

 private:
  ShellLaunchSteps& steps_;
  bool entered_ = false;
};

// S_OK without a pointer is still a failed step.
template <class T>
Status step(HRESULT hr, const ComPtr<T>& result) {
  if (FAILED(hr)) return std::unexpected(win::hresult_error(hr));
  if (!result) return std::unexpected(win::hresult_error(E_NOINTERFACE));
  return {};
}

}  // namespace

HRESULT ShellLaunchSteps::initialize_com() { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void ShellLaunchSteps::uninitialize_com() { CoUninitialize(); }

HRESULT ShellLaunchSteps::create_shell_windows(IShellWindows** out) {
  // The shell's window list lives in explorer; an in-process server is not offered.
  return CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(out));
}

HRESULT ShellLaunchSteps::find_desktop_window(IShellWindows* windows, IDispatch** out) {
  ScopedVariant location;
  // The desktop is named by its CSIDL number in a VT_I4 variant, and root stays VT_EMPTY.
  // SWFO_NEEDDISPATCH asks for the window's IDispatch, which the next step starts from.
  location.value.vt = VT_I4;
  location.value.lVal = CSIDL_DESKTOP;
  ScopedVariant root;
  long hwnd = 0;
  return windows->FindWindowSW(&location.value, &root.value, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, out);
}

HRESULT ShellLaunchSteps::top_level_browser(IDispatch* desktop, IShellBrowser** out) {
  ComPtr<IServiceProvider> provider;
  HRESULT hr = desktop->QueryInterface(IID_PPV_ARGS(&provider));
  if (FAILED(hr)) return hr;
  if (!provider) return E_NOINTERFACE;
  // The browser is a service that the window offers, not an interface of the window object itself,
  // hence the way through IServiceProvider.
  return provider->QueryService(SID_STopLevelBrowser, IID_PPV_ARGS(out));
}

HRESULT ShellLaunchSteps::active_shell_view(IShellBrowser* browser, IShellView** out) {
  return browser->QueryActiveShellView(out);
}

HRESULT ShellLaunchSteps::folder_view(IShellView* view, IShellFolderViewDual** out) {
  ComPtr<IDispatch> background;
  // SVGIO_BACKGROUND stands for the view itself and not for an item in it.
  HRESULT hr = view->GetItemObject(SVGIO_BACKGROUND, IID_PPV_ARGS(&background));
  if (FAILED(hr)) return hr;
  if (!background) return E_NOINTERFACE;
  return background->QueryInterface(IID_PPV_ARGS(out));
}

HRESULT ShellLaunchSteps::shell_dispatch(IShellFolderViewDual* folder_view, IShellDispatch2** out) {
  ComPtr<IDispatch> application;
  HRESULT hr = folder_view->get_Application(&application);
  if (FAILED(hr)) return hr;
  if (!application) return E_NOINTERFACE;
  return application->QueryInterface(IID_PPV_ARGS(out));
}

HRESULT ShellLaunchSteps::shell_execute(IShellDispatch2* shell, BSTR file, BSTR folder) {
  ScopedVariant arguments;  // VT_EMPTY: the program gets no arguments
  ScopedVariant directory;
  directory.value.vt = VT_BSTR;
  // This has to be a copy: VariantClear frees the string in the variant, while the caller still
  // owns folder and frees it as well. Storing folder itself would free it twice.
  directory.value.bstrVal = SysAllocString(folder);
  ScopedVariant operation;
  operation.value.vt = VT_BSTR;
  operation.value.bstrVal = SysAllocString(L"open");
  ScopedVariant show;
  show.value.vt = VT_I4;
  show.value.lVal = SW_SHOWNORMAL;
  return shell->ShellExecute(file, arguments.value, directory.value, operation.value, show.value);
}

Status launch_unelevated(std::string_view program_path) {
  ShellLaunchSteps steps;
  return launch_unelevated(program_path, steps);
}

Status launch_unelevated(std::string_view program_path, ShellLaunchSteps& steps) {
  // Declared before the interface pointers so that it is destroyed after them: they must be
  // released while COM is still initialized.
  ComApartment apartment(steps);
  const HRESULT init = steps.initialize_com();
  // S_FALSE, meaning COM was already initialized on this thread, passes and still needs its own
  // CoUninitialize. A thread in the other apartment model fails here, and then nothing is
  // uninitialized.
  if (FAILED(init)) return std::unexpected(win::hresult_error(init));
  apartment.entered();

  ComPtr<IShellWindows> windows;
  // The call fills the pointer before the body of step runs, so step sees the result through its
  // reference and can test both the code and the pointer.
  if (auto s = step(steps.create_shell_windows(&windows), windows); !s) return s;
  ComPtr<IDispatch> desktop;
  if (auto s = step(steps.find_desktop_window(windows.Get(), &desktop), desktop); !s) return s;
  ComPtr<IShellBrowser> browser;
  if (auto s = step(steps.top_level_browser(desktop.Get(), &browser), browser); !s) return s;
  ComPtr<IShellView> view;
  if (auto s = step(steps.active_shell_view(browser.Get(), &view), view); !s) return s;
  ComPtr<IShellFolderViewDual> folder_view;
  if (auto s = step(steps.folder_view(view.Get(), &folder_view), folder_view); !s) return s;
  ComPtr<IShellDispatch2> shell;
  if (auto s = step(steps.shell_dispatch(folder_view.Get(), &shell), shell); !s) return s;

  // The program's own folder becomes its working directory. A path without a parent fails here,
  // before anything was started.
  const std::optional<std::string> folder = parent_path(program_path);
  if (!folder) return fail(std::string(kMissingAppDirectory));
  ScopedBstr file(program_path);
  ScopedBstr directory(*folder);
  // Success means only that the shell took the request: no process handle or exit code comes back
  // to wait on.
  const HRESULT hr = steps.shell_execute(shell.Get(), file.get(), directory.get());
  if (FAILED(hr)) return std::unexpected(win::hresult_error(hr));
  return {};
}

}  // namespace zelvane::setup
