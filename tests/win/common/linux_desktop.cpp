/*
 * Runs shell commands as Linux processes from a Windows test program and turns their exit status
 * and output into results. Screenshots, OCR and pixel reads build one command line, quote the
 * paths in it, and pass it to run_linux, which blocks until the command's status file appears.
 * Callers that need the reason for a failure get a Result, while ocr and pixel reduce a failure to
 * an empty string. Picture paths stay in Linux form, so one screenshot's result can go straight
 * into the next command.
 */
#include "win/common/linux_desktop.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "win/common/wide.h"

namespace zelvane::testing {
namespace {

// An unset variable and one set to nothing both come back empty, so callers need a single test.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string artifacts_folder() {
  const std::string folder = unix_path(env("ZELVANE_TEST_ARTIFACTS"));
  return folder.empty() ? "/tmp" : folder;
}

// The screen through convert with these options into the artifacts as NAME.png.
Result<std::string> shoot(const std::string& name, const std::string& options) {
  const std::string picture = artifacts_folder() + "/" + name + ".png";
  // mkdir -p succeeds when the folder already exists, so every shot can repeat it.
  auto run = run_linux("mkdir -p " + quoted(artifacts_folder()) + " && xwd -root -silent | convert xwd:-" + options +
                       " " + quoted(picture));
  if (!run) return std::unexpected(run.error());
  if (run->status != 0) return fail("Screenshot " + name + " failed: " + run->output);
  return picture;
}

// The output of a command whose own messages were sent elsewhere; empty when it failed.
std::string output_of(const std::string& script) {
  auto run = run_linux(script);
  // An empty result can also mean that the command succeeded and printed nothing; callers cannot
  // tell the two apart.
  return run && run->status == 0 ? run->output : std::string();
}

}  // namespace

Result<LinuxRun> run_linux(const std::string& script, std::chrono::seconds timeout) {
  // A folder of this run's own. Process ids are only unique within one wineserver, and test
  // programs of other prefixes run beside this one: the folder is taken only when this call made it.
  static std::atomic<int> counter{0};
  // Each thread seeds its own generator, so concurrent calls share only the atomic counter.
  thread_local std::mt19937 random{std::random_device{}()};
  std::string name;
  std::filesystem::path dir;
  std::error_code error;
  for (int attempt = 0;; ++attempt) {
    name = "zelvane-linux-run-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random());
    dir = std::filesystem::path("Z:\\tmp") / name;
    // create_directory returns false without an error when the name already exists, so a collision
    // just leads to another try under a new counter and random number.
    if (std::filesystem::create_directory(dir, error)) break;
    if (attempt == 20) return fail("Could not make a folder for a Linux command in /tmp: " + error.message());
  }
  std::error_code ignored;
  const std::string udir = "/tmp/" + name;
  {
    std::ofstream out(dir / "script.sh", std::ios::binary);
    // The subshell keeps an exit inside the script from skipping the status line. The status is
    // written under a temporary name and then renamed, so the polling loop below, which tests only
    // for existence, cannot see a file that is still empty. By then the output file is complete as
    // well.
    out << "(" << script << ") >" << udir << "/out 2>&1\necho $? >" << udir << "/status.tmp\nmv " << udir
        << "/status.tmp " << udir << "/status\n";
    if (!out) return fail("Could not write " + (dir / "script.sh").string());
  }
  // CreateProcessW may write into its command line, so this has to be a mutable string rather than
  // a literal.
  std::wstring command = win::wide_from_utf8("/bin/sh " + udir + "/script.sh");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    return fail("Could not start /bin/sh (error " + std::to_string(GetLastError()) + ")");
  }
  // Success does not guarantee usable handles for a Unix program, so each is checked before it is
  // closed; completion is learned from the status file alone.
  if (info.hThread != nullptr) CloseHandle(info.hThread);
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(dir / "status")) {
    if (std::chrono::steady_clock::now() > end) return fail("The Linux command did not finish: " + script);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  LinuxRun run;
  run.status = std::atoi(read_all(dir / "status").c_str());
  run.output = read_all(dir / "out");
  // The output has been read by now, so a failed clean-up is ignored and does not fail the run.
  std::filesystem::remove_all(dir, ignored);
  return run;
}

// A single quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
// added, and the string reopened: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string unix_path(const std::string& windows_path) {
  std::string path = windows_path;
  // Only the Z drive is stripped, as it maps to the Linux root: Z:\tmp\shots becomes /tmp/shots.
  // Any other drive letter stays in place, with its slashes turned.
  if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':') path = path.substr(2);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool desktop_available() {
  return !env("ZELVANE_TEST_ARTIFACTS").empty() && !env("ZELVANE_TEST_DESKTOP").empty();
}

Result<std::string> screenshot(const std::string& name) { return shoot(name, ""); }

Result<std::string> screenshot(HWND window, const std::string& name) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return fail("No such window for the screenshot " + name);
  // The geometry is width x height + left + top: a window from (100, 50) to (740, 410) gives
  // 640x360+100+50. +repage drops the crop's offset, so the saved picture starts at 0,0.
  return shoot(name, " -crop " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                         std::to_string(r.left) + "+" + std::to_string(r.top) + " +repage");
}

std::string unread(const std::string& picture, const std::string& lang, const std::vector<std::string>& texts) {
  std::string script = "/usr/bin/python3 " + quoted(env("ZELVANE_TEST_DESKTOP")) + " reads " + quoted(picture) +
                       " " + quoted(lang);
  for (const auto& t : texts) script += " " + quoted(t);
  auto run = run_linux(script);
  // A command that could not be run returns its error text, because an empty string would count as
  // every text having been read.
  if (!run) return run.error().chain_text();
  return run->status == 0 ? std::string() : run->output;
}

std::string ocr(const std::string& png, int x, int y, int width, int height, const std::string& lang, bool inverted) {
  static std::atomic<int> counter{0};
  // The last four characters are taken to be the extension: /tmp/a.png gives /tmp/a-ocr1. The
  // counter keeps several readings of one screenshot from overwriting each other's files.
  const std::string base = png.substr(0, png.size() - 4) + "-ocr" + std::to_string(++counter);
  std::string crop = "convert " + quoted(png) + " -crop " + std::to_string(width) + "x" + std::to_string(height) + "+" +
                     std::to_string(x) + "+" + std::to_string(y) + " +repage";
  // White on a dark fill reads best from the darkest channel, inverted.
  if (inverted) crop += " -channel RGB -separate -evaluate-sequence min -negate";
  crop += " -resize 200% " + quoted(base + ".png");
  // tesseract appends .txt to the base name it is given. Messages from both tools are discarded,
  // and cat runs only after both succeed, so the output holds nothing but recognised text.
  return output_of("(" + crop + " && OMP_THREAD_LIMIT=1 tesseract " + quoted(base + ".png") + " " + quoted(base) +
                   " -l " + lang + ") >/dev/null 2>&1 && cat " + quoted(base + ".txt"));
}

std::string pixel(const std::string& png, int x, int y) {
  const std::string at = std::to_string(x) + "," + std::to_string(y);
  // Channels are fractions from 0 to 1 here; int() cuts off the decimals after scaling to 255, so
  // 0.5 gives 127.
  return output_of("convert " + quoted(png) + " -format '%[fx:int(255*p{" + at + "}.r)],%[fx:int(255*p{" + at +
                   "}.g)],%[fx:int(255*p{" + at + "}.b)]' info: 2>/dev/null");
}

std::string squeezed(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Keep multi-byte characters whole (CJK), drop the middle dot and other punctuation.
      std::size_t n = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : 2;
      const std::string ch = text.substr(i, n);
      if (n == 3 && ch != "·" && ch != "，" && ch != "。" && ch != "（" && ch != "）") out += ch;
      // The loop's own increment steps over the last byte.
      i += n - 1;
    } else if (std::isalnum(c)) {
      out += static_cast<char>(std::tolower(c));
    }
  }
  return out;
}

std::vector<std::string> browser_log() {
  std::vector<std::string> lines;
  std::ifstream in(env("ZELVANE_TEST_BROWSER_LOG"));
  // A log that cannot be opened gives an empty list, the same as a browser that was never asked.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool paint_pending(HWND window) {
  // FALSE leaves the background unerased, so asking does not alter what is on screen.
  if (GetUpdateRect(window, nullptr, FALSE)) return true;
  bool pending = false;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM found) {
        if (!GetUpdateRect(child, nullptr, FALSE)) return TRUE;
        *reinterpret_cast<bool*>(found) = true;
        // Returning FALSE ends the enumeration at the first child with a pending area.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&pending));
  return pending;
}

}  // namespace zelvane::testing
