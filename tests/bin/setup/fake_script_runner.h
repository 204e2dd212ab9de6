// A ScriptRunner that records each script and answers with the next exit code (or error) queued.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "bin/setup/core/powershell.h"

namespace zelvane::setup {

class FakeScriptRunner final : public ScriptRunner {
 public:
  // Answers used in order; when they run out every script exits with 0.
  std::deque<Result<std::uint32_t>> answers;
  std::vector<std::string> scripts;

  Result<std::uint32_t> run_script(std::string_view script) override {
    scripts.emplace_back(script);
    if (answers.empty()) return 0u;
    Result<std::uint32_t> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

}  // namespace zelvane::setup
