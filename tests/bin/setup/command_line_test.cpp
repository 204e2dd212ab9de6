#include "bin/setup/core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvane::setup {
namespace {

// The documented parsing of CommandLineToArgvW: the program name runs to the next blank or, when
// quoted, to the next '"' with backslashes taken literally; later arguments follow the escape rules
// (2n backslashes before '"' give n and toggle quoting, 2n+1 give n and a literal '"', "" inside
// quotes a literal '"').
std::vector<std::string> parse_like_windows(const std::string& line) {
  std::vector<std::string> args;
  std::size_t at = 0;
  std::string program;
  if (at < line.size() && line[at] == '"') {
    ++at;
    while (at < line.size() && line[at] != '"') program += line[at++];
    if (at < line.size()) ++at;
  } else {
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') program += line[at++];
  }
  args.push_back(program);
  while (true) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (at < line.size()) {
      const char c = line[at];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t n = 0;
        while (at < line.size() && line[at] == '\\') ++n, ++at;
        if (at < line.size() && line[at] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            ++at;
          }
        } else {
          arg.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
          arg += '"';
          at += 2;
          continue;
        }
        quoted = !quoted;
        ++at;
        continue;
      }
      arg += c;
      ++at;
    }
    args.push_back(arg);
  }
  return args;
}

TEST(WindowsCommandLine, EachArgumentComesBackIntact) {
  const std::string program = R"(C:\windows\system32\WindowsPowerShell\v1.0\powershell.exe)";
  const std::vector<std::vector<std::string>> argument_sets = {
      {"-NoProfile", "-NonInteractive", "-Command", "exit 5"},
      {""},
      {"a b", "tab\there", "plain"},
      {R"(say "hi")", R"(\"already\")", R"(a\b)", R"(a\\b)"},
      {R"(ends\)", R"(ends\\)", R"(C:\Program Files\Zelvane\)"},
      {R"(\)", R"(\\)", R"(")", R"(\")", R"(""")"},
      {"$ErrorActionPreference='Stop';try{$root='C:\\O''Neil'+'\\';$p=@(Get-CimInstance -Filter \"Name='Zelvane.exe'\")}catch{exit 2}"},
      {"泽韵台 ’ 澤韻臺"},
  };
  for (const auto& arguments : argument_sets) {
    const std::string line = windows_command_line(program, arguments);
    SCOPED_TRACE(line);
    std::vector<std::string> expected = {program};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(parse_like_windows(line), expected);
  }
}

TEST(WindowsCommandLine, QuotesOnlyWhereNeeded) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  const Case cases[] = {
      {"-NoProfile", "-NoProfile"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {R"(a"b)", R"("a\"b")"},
      {R"(a\b)", R"(a\b)"},
      {R"(a\ b)", R"("a\ b")"},
      {R"(a b\)", R"("a b\\")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
  }
  EXPECT_EQ(windows_command_line(R"(C:\P\x.exe)", {}), R"("C:\P\x.exe")");
}

}  // namespace
}  // namespace zelvane::setup
