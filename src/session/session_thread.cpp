#include <thread>

#include "session/session.h"

namespace zelvane {

void forward_events(Receiver<SessionEvent> events, Sender<TaggedEvent> ui, std::string device_id,
                    std::uint64_t session_number) {
  while (auto event = events.recv()) {
    ui.send(TaggedEvent{device_id, session_number, std::move(*event)});
  }
}

void session_thread_run(Sender<TaggedEvent> ui, std::string device_id, SessionConfig config,
                        CancelFlag cancel, std::uint64_t session_number, SourceOpener open_source) {
  auto [events_tx, events_rx] = make_channel<SessionEvent>();
  std::thread relay;
  try {
    relay = std::thread(forward_events, std::move(events_rx), ui, device_id, session_number);
  } catch (const std::system_error&) {
    // Without a relay the session still runs; its progress events are lost, the final one is not.
  }
  Status result = run_session(std::move(config), std::move(cancel), std::move(events_tx),
                              std::move(open_source));
  if (relay.joinable()) relay.join();
  SessionEvent final_event = result ? SessionEvent(event::Finished{"Disconnected"})
                                    : SessionEvent(event::Failed{friendly_failure(result.error())});
  ui.send(TaggedEvent{std::move(device_id), session_number, std::move(final_event)});
}

void session_thread_main(Sender<TaggedEvent> ui, std::string device_id, SessionConfig config,
                         CancelFlag cancel, std::uint64_t session_number) {
  session_thread_run(std::move(ui), std::move(device_id), std::move(config), std::move(cancel),
                     session_number, open_video_source);
}

}  // namespace zelvane
