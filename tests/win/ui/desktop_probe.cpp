/*
 * Gets work done by Linux processes for a Windows test program, over files that both sides can
 * reach. run_linux writes a script into a new folder, starts the shell on it and polls for a
 * status file. screenshot and unread only build command lines for one Python helper, hand them to
 * run_linux and turn its exit status into a result. The environment is read again on every call,
 * so the run counter is the only state kept between calls.
 */
#include "win/ui/desktop_probe.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "win/common/wide.h"

namespace zelvane::testing {
namespace {

// Unset and empty variables look the same to callers: both give an empty string.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Makes one shell word of any text. A quote inside closes the quoting, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'. Empty text becomes '' and still counts as an
// argument.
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

// A file that cannot be opened reads as empty text, with no error.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string unix_path(const std::string& windows_path) {
  std::string path = windows_path;
  // Only drive Z loses its letter: Z:\tmp\a becomes /tmp/a, while C:\a becomes C:/a.
  if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':') path = path.substr(2);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool desktop_available() {
  return !env("ZELVANE_TEST_ARTIFACTS").empty() && !env("ZELVANE_TEST_DESKTOP").empty();
}

Result<LinuxRun> run_linux(const std::string& script, std::chrono::seconds timeout) {
  static std::atomic<int> counter{0};
  // The process id keeps parallel test programs apart, and the atomic counter keeps calls within
  // one program apart.
  const std::string name = "zelvane-linux-run-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(counter++);
  const std::filesystem::path dir = std::filesystem::path("Z:\\tmp") / name;
  std::error_code ignored;
  std::filesystem::create_directory(dir, ignored);
  const std::string udir = "/tmp/" + name;
  // The script goes through a file: the Windows command line would turn non-ASCII text into
  // the Unix locale's code page, and its quoting is not the shell's.
  {
    std::ofstream out(dir / "script.sh", std::ios::binary);
    // The parentheses confine an exit in the script to a subshell, so its status is still written.
    // The rename comes last, so once the status file exists its number and the output are
    // complete.
    out << "(" << script << ") >" << udir << "/out 2>&1\necho $? >" << udir << "/status.tmp\nmv " << udir
        << "/status.tmp " << udir << "/status\n";
    if (!out) return fail("Could not write " + (dir / "script.sh").string());
  }
  // CreateProcessW may write into its command line, so it needs a mutable buffer.
  std::wstring command = win::wide_from_utf8("/bin/sh " + udir + "/script.sh");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    return fail("Could not start /bin/sh (error " + std::to_string(GetLastError()) + ")");
  }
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
  std::filesystem::remove_all(dir, ignored);
  return run;
}

Result<std::string> screenshot(HWND window, const std::string& name) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return fail("No such window for the screenshot " + name);
  const std::string picture = unix_path(env("ZELVANE_TEST_ARTIFACTS")) + "/" + name + ".png";
  // Width, height, then position: a window from (100, 50) to (660, 620) gives 560x570+100+50.
  const std::string crop = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                           std::to_string(r.left) + "+" + std::to_string(r.top);
  auto run = run_linux("/usr/bin/python3 " + quoted(env("ZELVANE_TEST_DESKTOP")) + " shot " + quoted(picture) +
                       " --crop " + crop);
  if (!run) return std::unexpected(run.error());
  if (run->status != 0) return fail("Screenshot " + name + " failed: " + run->output);
  return picture;
}

std::string unread(const std::string& picture, const std::string& lang, const std::vector<std::string>& texts) {
  std::string script = "/usr/bin/python3 " + quoted(env("ZELVANE_TEST_DESKTOP")) + " reads " + quoted(picture) +
                       " " + quoted(lang);
  for (const auto& t : texts) script += " " + quoted(t);
  auto run = run_linux(script);
  // A failed run is returned as text too, so a test that expects an empty string shows the reason.
  if (!run) return run.error().chain_text();
  return run->status == 0 ? std::string() : run->output;
}

std::vector<std::string> browser_log() {
  std::vector<std::string> lines;
  std::ifstream in(env("ZELVANE_TEST_BROWSER_LOG"));
  // A missing log gives an empty list, so callers can compare its size before and after an action.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace zelvane::testing
