// One receiver session, run to its end on the calling thread, and the thread that runs it for
// the windowed program. A session and the UI share no lock: they meet only through the cancel
// flag and the two channels.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "session/events.h"
#include "session/session_config.h"
#include "session/video_source.h"
#include "util/channel.h"

namespace zelvane {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Success for every normal end, cancellation included.
Status run_session(SessionConfig config, CancelFlag cancel, Sender<SessionEvent> events,
                   SourceOpener open_source);

class LoopClock;
// The same with the clock that the approval deadline and the streaming loop read.
Status run_session(SessionConfig config, CancelFlag cancel, Sender<SessionEvent> events,
                   SourceOpener open_source, LoopClock& clock);

// The desktop source of the platform (an error where there is none). Defined by the library
// zelvane_video_source_opener, once per platform: open_video_source_posix.cpp here,
// src/win/mod/open_video_source_win.cpp over the desktop source on Windows.
Result<std::unique_ptr<VideoSource>> open_video_source(bool extend);

// Runs the session with open_video_source, relays its events, then sends exactly one final
// Finished or Failed event. Never blocks on a UI that has gone away.
void session_thread_main(Sender<TaggedEvent> ui, std::string device_id, SessionConfig config,
                         CancelFlag cancel, std::uint64_t session_number);

// Testable form: the same with another source opener.
void session_thread_run(Sender<TaggedEvent> ui, std::string device_id, SessionConfig config,
                        CancelFlag cancel, std::uint64_t session_number, SourceOpener open_source);

void forward_events(Receiver<SessionEvent> events, Sender<TaggedEvent> ui, std::string device_id,
                    std::uint64_t session_number);

// "Windows computer": the name offered when COMPUTERNAME is missing or not Unicode text.
std::string computer_name_fallback();
// The name sent with a pairing request: COMPUTERNAME or the fallback, cut to 80 characters.
std::string pairing_computer_name();

}  // namespace zelvane
