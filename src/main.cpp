#include <cstdio>
#include <string>
#include <vector>

#include "entry.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "text/utf16.h"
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
int wmain(int argc, wchar_t** argv) {
  // The C runtime writes stderr in text mode; the lines we print end in a bare line feed.
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const auto* arg = reinterpret_cast<const char16_t*>(argv[i]);
    args.push_back(zelvane::utf8_from_utf16(std::u16string_view(arg)));
  }
  return zelvane::run_main(args);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return zelvane::run_main(args);
}
#endif
