/*
 * Creates the exchange folder with mkdtemp, starts the interpreter with posix_spawn and reaps it
 * when the Process is destroyed. The pid stored in Process::id is the link between the last two.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "receiver/receiver_spawn.h"

extern char** environ;

namespace zelvane::testing {

Receiver::Process::~Process() {
  const pid_t pid = static_cast<pid_t>(id);
  // Besides skipping an unstarted process, this keeps kill from getting 0 or -1, which address a
  // whole group or every reachable process. The loop below then waits up to 50 x 20 ms, about one
  // second.
  if (pid <= 0) return;
  // The receiver exits by itself once the stop file appears; give it a moment, then insist.
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

Result<std::pair<std::string, std::string>> make_receiver_dir() {
  char path[] = "/tmp/zelvane-receiver-XXXXXX";
  if (::mkdtemp(path) == nullptr) return fail(std::string("mkdtemp: ") + std::strerror(errno));
  return std::pair{std::string(path), std::string(path)};
}

Result<std::unique_ptr<Receiver::Process>> spawn_receiver(const std::vector<std::string>& args,
                                                          const std::string& log) {
  std::vector<std::string> all = {ZELVANE_PYTHON3};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers refer into the strings of all, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Runs after the open, so stderr follows stdout into the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, ZELVANE_PYTHON3, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error code instead of setting errno.
  if (rc != 0) return fail(std::string("Could not start the test receiver: ") + std::strerror(rc));
  auto process = std::make_unique<Receiver::Process>();
  process->id = pid;
  return process;
}

}  // namespace zelvane::testing
