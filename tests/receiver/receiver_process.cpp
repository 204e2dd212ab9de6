/*
 * Runs the scripted receiver as a child process and exchanges everything with it through files in
 * a fresh folder. Receiver::start writes scenario.json, spawns the process and polls for
 * info.json, whose content it caches for address() and fingerprint(). wait_record polls the same
 * way for record.json. The destructor asks for an end with a stop file, waits for the process and
 * for the exited file, then deletes the folder, so the process must be told to stop before it is
 * waited for.
 */
#include "receiver/receiver_process.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "receiver/receiver_spawn.h"

namespace zelvane::testing {
namespace {

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `gone`, when given, is a file whose appearance means the receiver ended without writing `path`.
Result<Json> wait_for_json(const std::string& path, std::chrono::milliseconds timeout,
                           bool need_done, const std::string& gone = {}) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // A missing file and one that does not parse yet are treated alike: both mean another try 20
    // ms later, so a half-written file is harmless.
    if (auto text = read_file(path)) {
      auto value = parse_json(*text);
      if (value && (!need_done || json_get(*value, "done") == Json(true))) return value;
    }
    if (!gone.empty() && std::filesystem::exists(gone)) {
      // It may have written the file just before it ended: one last look.
      if (auto text = read_file(path)) {
        // This last look accepts JSON without checking need_done, since nothing more will be
        // written.
        if (auto value = parse_json(*text)) return value;
      }
      return fail("The test receiver ended without writing " + path);
    }
    // The deadline is tested after the read, so even a zero timeout gets one look at the file.
    if (std::chrono::steady_clock::now() >= end) return fail("The test receiver wrote no " + path);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

Result<std::unique_ptr<Receiver>> Receiver::start(const ReceiverOptions& options) {
  // From here on every early return runs the destructor, which cleans up the folder once
  // dir_native_ is set.
  std::unique_ptr<Receiver> receiver(new Receiver());
  auto dirs = make_receiver_dir();
  if (!dirs) return std::unexpected(dirs.error());
  receiver->dir_native_ = dirs->first;
  receiver->dir_unix_ = dirs->second;
  {
    // The inner scope closes the stream, so the scenario is flushed to disk before the receiver is
    // spawned.
    std::ofstream out(receiver->dir_native_ + "/scenario.json", std::ios::binary);
    out << dump_compact(options.scenario);
    if (!out) return fail("Could not write the receiver's scenario");
  }
  const std::vector<std::string> args = {
      ZELVANE_RECEIVER_SCRIPT, "--dir", receiver->dir_unix_, "--mode", options.mode,
      "--key", options.key, "--tls", options.tls, "--host", options.host,
      "--connections", std::to_string(options.connections),
      "--timeout", std::to_string(options.timeout_seconds)};
  auto process = spawn_receiver(args, receiver->dir_unix_ + "/output.log");
  if (!process) return std::unexpected(process.error());
  receiver->process_ = std::move(*process);
  auto info = wait_for_json(receiver->dir_native_ + "/info.json", std::chrono::seconds(30), false,
                            receiver->dir_native_ + "/exited");
  if (!info) {
    // The log has to be read before returning, because destroying receiver deletes the folder that
    // holds it.
    const auto log = read_file(receiver->dir_native_ + "/output.log").value_or("");
    return fail(info.error().message() + "; its output: " + log);
  }
  receiver->info_ = std::move(*info);
  return receiver;
}

Receiver::~Receiver() {
  if (!dir_native_.empty()) {
    std::ofstream(dir_native_ + "/stop") << "stop";
  }
  process_.reset();  // waits for the process natively
  if (dir_native_.empty()) return;
  // Under Wine there is no handle to wait on; the receiver says when it is gone.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!std::filesystem::exists(dir_native_ + "/exited") && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // File by file: one attempt each, never a retry loop over a folder still in use.
  std::error_code ignored;
  // Paths are collected first so that no entry is removed while the folder is still being
  // iterated.
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_native_, ignored)) files.push_back(entry.path());
  for (const auto& file : files) std::filesystem::remove(file, ignored);
  std::filesystem::remove(dir_native_, ignored);
}

SocketAddress Receiver::address() const {
  SocketAddress address;
  address.ip = parse_ip_address(json_string(info_, "host").value_or("127.0.0.1")).value_or(IpAddress::v4(127, 0, 0, 1));
  address.port = static_cast<std::uint16_t>(json_unsigned(json_get(info_, "port")).value_or(0));
  return address;
}

Sha256Digest Receiver::fingerprint() const {
  // A missing or unparsable fingerprint yields a default digest rather than an error.
  return parse_fingerprint(json_string(info_, "fingerprint").value_or("")).value_or(Sha256Digest{});
}

Result<Json> Receiver::wait_record(std::chrono::seconds timeout) {
  return wait_for_json(dir_native_ + "/record.json", timeout, true);
}

}  // namespace zelvane::testing
