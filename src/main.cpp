#include <cstdio>
#include <string>
#include <vector>

#include "entry.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace zelvane {

int run_main(const std::vector<std::string>& args) {
  Status result;
  if (!args.empty() && args[0] == "--probe") {
    if (args.size() != 5) {
      result = fail("--probe LOCAL_IP:PORT SHA256 ORIGINAL_FIXTURE.frames SECONDS");
    } else {
      result = run_probe(std::vector<std::string>(args.begin() + 1, args.end()));
    }
  } else if (!args.empty() && args[0] == "--prepare-display") {
    result = run_prepare_display();
  } else {
    result = run_windowed();
  }
  if (!result) {
    std::string line = "Zelvane: " + result.error().chain_text() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 1;
  }
  return 0;
}

}  // namespace zelvane

#ifdef _WIN32
namespace {
std::string utf8_from_wide(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The C runtime writes stderr in text mode; the lines we print end in a bare line feed.
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8_from_wide(argv[i]));
  return zelvane::run_main(args);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return zelvane::run_main(args);
}
#endif
