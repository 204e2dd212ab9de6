/*
 * Drives Linux command-line tools from Windows code under Wine and reads their results back as
 * files. Each shell command goes through one runner that polls for a status file, since no process
 * handle is there to wait on. Shell text carries Linux paths, while file access on this side uses
 * the same paths mapped onto drive Z:. A screenshot has to exist first; text recognition and pixel
 * reads then derive their output names from its path.
 */
#include "win/shell/desktop_shot.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text/utf16.h"

namespace zelvane::testing {
namespace {

std::wstring wide(const std::string& text) {
  const std::u16string u = utf16_from_utf8(text);
  return std::wstring(u.begin(), u.end());
}

std::string dos_path(const std::string& linux_path) {
  std::string out = "Z:";
  for (char c : linux_path) out += c == '/' ? '\\' : c;
  return out;
}

// A file that is missing or cannot be opened gives an empty string, which run_linux takes to mean
// that the command is still running.
std::string read_file(const std::string& linux_path) {
  std::ifstream in(std::filesystem::path(wide(dos_path(linux_path))), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Inside single quotes sh expands nothing, so only the quote itself needs care: it's becomes
// 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

int run_linux(const std::string& script, int timeout_ms) {
  static int counter = 0;
  const std::string done = "/tmp/zelvane-shot-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(++counter) + ".status";
  // A leftover file with the same name would be read as this command's status on the first poll.
  DeleteFileW(wide(dos_path(done)).c_str());
  // The parentheses keep an exit in the script from skipping the echo. The rename makes the status
  // appear complete, never half written.
  const std::string whole = "(" + script + ") >/dev/null 2>&1; echo $? > " + done + ".part; mv " + done + ".part " + done;
  // Windows quoting for the one argument Wine hands to sh.
  std::string argument = "\"";
  for (char c : whole) {
    if (c == '"') argument += '\\';
    argument += c;
  }
  // CreateProcessW may write into its command line, so this has to be a mutable buffer.
  std::wstring command = wide("/bin/sh -c " + argument + "\"");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return -1;
  }
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  if (info.hThread != nullptr) CloseHandle(info.hThread);
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    const std::string status = read_file(done);
    if (!status.empty()) {
      DeleteFileW(wide(dos_path(done)).c_str());
      return std::atoi(status.c_str());
    }
    Sleep(50);
  }
  return -1;
}

std::string shots_folder() {
  wchar_t value[1024] = {};
  const DWORD n = GetEnvironmentVariableW(L"ZELVANE_SHOTS", value, 1024);
  // Zero means unset or empty; when the buffer is too small, the call returns the size needed, so
  // 1024 or more means nothing usable was copied.
  if (n == 0 || n >= 1024) return "/tmp";
  return utf8_from_utf16(reinterpret_cast<const char16_t*>(value), n);
}

std::string screenshot(const std::string& name) {
  const std::string path = shots_folder() + "/" + name + ".png";
  if (run_linux("mkdir -p " + quoted(shots_folder()) + " && xwd -root -silent | convert xwd:- " + quoted(path)) != 0) {
    return {};
  }
  return path;
}

std::string ocr(const std::string& png, int x, int y, int width, int height, const std::string& lang, bool inverted) {
  static int counter = 0;
  // Cuts the four characters of ".png"; the counter gives each reading its own files, as in a.png
  // to a-ocr1.
  const std::string base = png.substr(0, png.size() - 4) + "-ocr" + std::to_string(++counter);
  std::string crop = "convert " + quoted(png) + " -crop " + std::to_string(width) + "x" + std::to_string(height) + "+" +
                     std::to_string(x) + "+" + std::to_string(y) + " +repage";
  // White on a dark fill reads best from the darkest channel, inverted.
  if (inverted) crop += " -channel RGB -separate -evaluate-sequence min -negate";
  crop += " -resize 200% " + quoted(base + ".png");
  if (run_linux(crop + " && OMP_THREAD_LIMIT=1 tesseract " + quoted(base + ".png") + " " + quoted(base) + " -l " + lang) != 0) return {};
  return read_file(base + ".txt");
}

std::string pixel(const std::string& png, int x, int y) {
  const std::string out = png.substr(0, png.size() - 4) + "-px" + std::to_string(x) + "x" + std::to_string(y) + ".txt";
  run_linux("convert " + quoted(png) + " -format '%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
            "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.g)],%[fx:int(255*p{" +
            std::to_string(x) + "," + std::to_string(y) + "}.b)]' info: > " + quoted(out));
  return read_file(out);
}

std::string squeezed(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Keep multi-byte characters whole (CJK), drop the middle dot and other punctuation.
      std::size_t n = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : 2;
      const std::string ch = text.substr(i, n);
      // Only three-byte characters can pass: "Wi-Fi · 连接" gives "wifi连接", the two-byte dot failing
      // on n.
      if (n == 3 && ch != "·" && ch != "，" && ch != "。" && ch != "（" && ch != "）") out += ch;
      // The loop's own increment supplies the last byte of the step.
      i += n - 1;
    } else if (std::isalnum(c)) {
      out += static_cast<char>(std::tolower(c));
    }
  }
  return out;
}

}  // namespace zelvane::testing
