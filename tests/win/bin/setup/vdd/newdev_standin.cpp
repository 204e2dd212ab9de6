// A stand-in for newdev.dll: Wine's DiInstallDevice is unimplemented and aborts its caller. This
// one records each call (device instance id, the driver's description and its INF) in the file
// named by ZELVANE_NEWDEV_LOG and answers as ZELVANE_NEWDEV_RESULT says: "ok" (the default),
// "reboot", or a decimal Win32 error code to fail with.
#include <windows.h>

#include <setupapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring environment(const wchar_t* name) {
  wchar_t buffer[1024];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
  if (n == 0 || n >= 1024) return {};
  return std::wstring(buffer, n);
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring inf_of(HDEVINFO set, PSP_DEVINFO_DATA device, PSP_DRVINFO_DATA_V2_W driver) {
  DWORD needed = 0;
  SetupDiGetDriverInfoDetailW(set, device, driver, nullptr, 0, &needed);
  if (needed < sizeof(SP_DRVINFO_DETAIL_DATA_W)) return L"?";
  std::vector<unsigned char> buffer(needed);
  auto* detail = reinterpret_cast<PSP_DRVINFO_DETAIL_DATA_W>(buffer.data());
  detail->cbSize = sizeof(SP_DRVINFO_DETAIL_DATA_W);
  if (!SetupDiGetDriverInfoDetailW(set, device, driver, detail, needed, nullptr)) return L"?";
  return detail->InfFileName;
}

}  // namespace

extern "C" __declspec(dllexport) BOOL WINAPI DiInstallDevice(HWND, HDEVINFO set, PSP_DEVINFO_DATA device,
                                                             PSP_DRVINFO_DATA_V2_W driver, DWORD flags,
                                                             PBOOL need_reboot) {
  wchar_t instance[512] = L"?";
  SetupDiGetDeviceInstanceIdW(set, device, instance, 512, nullptr);
  const std::wstring log = environment(L"ZELVANE_NEWDEV_LOG");
  if (!log.empty()) {
    if (FILE* f = _wfopen(log.c_str(), L"ab")) {
      const std::string line = "DiInstallDevice " + utf8(instance) + " | " +
                               utf8(driver != nullptr ? driver->Description : L"(no driver)") + " | " +
                               utf8(driver != nullptr ? inf_of(set, device, driver) : L"") + " | flags " +
                               std::to_string(flags) + "\n";
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
  }
  const std::wstring result = environment(L"ZELVANE_NEWDEV_RESULT");
  if (need_reboot != nullptr) *need_reboot = result == L"reboot" ? TRUE : FALSE;
  if (result.empty() || result == L"ok" || result == L"reboot") return TRUE;
  SetLastError(static_cast<DWORD>(std::wcstoul(result.c_str(), nullptr, 10)));
  return FALSE;
}
