#include "standin_shortcuts.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

namespace {

bool is_quote(wchar_t c) {
  return c == L'\'' || c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B;
}

// The single-quoted literal that starts right after marker; a doubled quote stands for one.
std::optional<std::wstring> literal_after(std::wstring_view script, std::wstring_view marker) {
  const std::size_t at = script.find(marker);
  if (at == std::wstring_view::npos) return std::nullopt;
  std::wstring value;
  for (std::size_t i = at + marker.size(); i < script.size(); ++i) {
    if (is_quote(script[i])) {
      if (i + 1 < script.size() && is_quote(script[i + 1])) {
        value += script[i++];
        continue;
      }
      return value;
    }
    value += script[i];
  }
  return std::nullopt;
}

struct Link {
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  Link() {
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
      link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    }
  }
  ~Link() {
    if (file) file->Release();
    if (link) link->Release();
  }
};

int create(const std::wstring& path, const std::wstring& target, const std::wstring& folder,
           const std::wstring& icon) {
  Link l;
  if (!l.file) return 1;
  l.link->SetPath(target.c_str());
  l.link->SetWorkingDirectory(folder.c_str());
  l.link->SetIconLocation(icon.c_str(), 0);
  return SUCCEEDED(l.file->Save(path.c_str(), TRUE)) ? 0 : 1;
}

int remove_if_ours(const std::wstring& path, const std::wstring& program) {
  Link l;
  if (!l.file || FAILED(l.file->Load(path.c_str(), STGM_READ))) return 1;
  wchar_t target[MAX_PATH] = {};
  l.link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
  if (CompareStringOrdinal(target, -1, program.c_str(), -1, TRUE) != CSTR_EQUAL) return 0;
  l.file->Release();
  l.file = nullptr;
  return DeleteFileW(path.c_str()) ? 0 : 1;
}

}  // namespace

std::optional<int> act_out_shortcut_script(std::wstring_view script) {
  if (script.find(L"WScript.Shell") == std::wstring_view::npos) return std::nullopt;
  struct Apartment {
    Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Apartment() { CoUninitialize(); }
  } apartment;
  if (auto path = literal_after(script, L"$p='")) {
    auto program = literal_after(script, L"$s.TargetPath -ieq '");
    if (!program) return 1;
    return remove_if_ours(*path, *program);
  }
  auto path = literal_after(script, L"CreateShortcut('");
  auto target = literal_after(script, L"$s.TargetPath='");
  auto folder = literal_after(script, L"$s.WorkingDirectory='");
  auto icon = literal_after(script, L"$s.IconLocation='");
  if (!path || !target || !folder || !icon) return 1;
  return create(*path, *target, *folder, *icon);
}
