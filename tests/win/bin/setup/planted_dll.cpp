// A DLL planted beside the installer under the name of a system DLL it uses. Loaded, it leaves
// "<its own path>.loaded" behind, so a test sees that Windows took it from the installer's folder.
// Its exports carry the names the installer asks for, so a static import of it would resolve.
#include <windows.h>

namespace {

void leave_trace(HINSTANCE self) {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH * 4 - 8);
  if (n == 0 || n >= MAX_PATH * 4 - 8) return;
  lstrcatW(path, L".loaded");
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) leave_trace(self);
  return TRUE;
}

extern "C" {
__declspec(dllexport) HRESULT WINAPI CreateDXGIFactory1(const void*, void** factory) {
  if (factory) *factory = nullptr;
  return E_NOTIMPL;
}
__declspec(dllexport) BOOL WINAPI CertCloseStore(void*, DWORD) { return FALSE; }
__declspec(dllexport) void* WINAPI CertDuplicateCertificateContext(void*) { return nullptr; }
__declspec(dllexport) void* WINAPI CertEnumCertificatesInStore(void*, void*) { return nullptr; }
__declspec(dllexport) void* WINAPI CertFindCertificateInStore(void*, DWORD, DWORD, DWORD, const void*, void*) {
  return nullptr;
}
__declspec(dllexport) BOOL WINAPI CertFreeCertificateContext(void*) { return FALSE; }
__declspec(dllexport) BOOL WINAPI CertGetCertificateContextProperty(void*, DWORD, void*, DWORD*) {
  return FALSE;
}
__declspec(dllexport) void* WINAPI CertOpenStore(const char*, DWORD, void*, DWORD, const void*) {
  return nullptr;
}
}
