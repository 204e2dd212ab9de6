/*
 * Runs one session against a given receiver with recorded frames in place of a captured screen,
 * and reports on stderr. run_probe checks its inputs first, so that a bad argument ends the run
 * before a thread is started. One helper thread then sets the cancel flag after a delay, another
 * prints the session's events, and run_session works on the calling thread.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "entry.h"
#include "net/address.h"
#include "session/file_read.h"
#include "session/fixture_source.h"
#include "session/probe_args.h"
#include "session/session.h"
#include "tls/fingerprint.h"

namespace zelvane {

namespace {

void write_stderr_line(const std::string& text) {
  // Text and newline go out in one fwrite, so lines from the event thread and the main thread
  // don't get mixed.
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// The arguments are address, fingerprint, fixture path and seconds, indexed unchecked: the caller
// must pass at least four.
Status run_probe(const std::vector<std::string>& args) {
  auto address = parse_socket_address(args[0]);
  if (!address) return std::unexpected(address.error());
  auto pin = parse_fingerprint(args[1]);
  if (!pin) return std::unexpected(pin.error());
  auto file = read_whole_file(args[2]);
  if (!file) return std::unexpected(file.error());
  auto frames = split_fixture(*file);
  if (!frames) return std::unexpected(frames.error());
  // Swapping with an empty buffer releases the memory, which clear() would keep.
  Bytes().swap(*file);  // the frames hold their own copies now
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto seconds = parse_probe_seconds(args[3]);
  if (!seconds) return std::unexpected(seconds.error());

  // Both helpers are detached and own what they use: main does not wait for them at exit.
  std::thread([cancel, delay = probe_stop_delay(*seconds)] {
    std::this_thread::sleep_for(std::chrono::seconds(delay));
    cancel->store(true);
  }).detach();
  auto [events_tx, events_rx] = make_channel<SessionEvent>();
  std::thread([rx = std::move(events_rx)]() mutable {
    while (auto event = rx.recv()) write_stderr_line(session_event_debug(*event));
  }).detach();

  // Shared with the source, so the count can still be read after the session has destroyed it.
  auto touches = std::make_shared<std::atomic<std::size_t>>(0);
  SessionConfig config;
  config.device = DeviceRecord{"manual:probe", "Local test receiver", "Test", "", *address};
  config.pin = *pin;
  config.extend = false;
  config.quality = 60;
  // mutable lets the call move the frames into the source instead of copying them; the first call
  // takes them.
  SourceOpener opener = [frames = std::move(*frames), touches](bool) mutable
      -> Result<std::unique_ptr<VideoSource>> {
    return box_fixture_source(std::move(frames), touches);
  };
  Status result = run_session(std::move(config), cancel, std::move(events_tx), std::move(opener));
  // A failed session returns here, so PROBE_COMPLETE is printed only after a successful one.
  if (!result) return result;
  write_stderr_line("PROBE_COMPLETE touches=" + std::to_string(touches->load()));
  return {};
}

}  // namespace zelvane
