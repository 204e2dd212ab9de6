#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "mod/fake_desktop_system.h"
#include "win/mod/desktop_source.h"

namespace zelvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeDesktopSystem;
using testing::FakeDisplay;
using Strings = std::vector<std::string>;

// This text comes from the fake enable step and has to pass through open unchanged; the next one
// is produced by open itself when the enabled output never turns up.
const std::string kNotEnumerated = "Virtual display is not yet enumerated; restart may be required";
const std::string kNoVirtual =
    "No independent virtual display is available. Install the three-monitor configuration and "
    "restart Windows if required.";

// The values are name, x, y, width, height, primary and virtual. The outputs stand side by side,
// so the third begins at 1920 + 1920 = 3840.
const FakeDisplay kPrimary{"\\\\.\\DISPLAY1", 0, 0, 1920, 1080, true, false};
const FakeDisplay kVirtual2{"\\\\.\\DISPLAY2", 1920, 0, 1920, 1080, false, true};
const FakeDisplay kVirtual3{"\\\\.\\DISPLAY3", 3840, 0, 2560, 1440, false, true};

// enable_virtual_display as the real one behaves: the first virtual output not skipped.
std::function<Result<std::string>(const std::set<std::string>&)> enable_first_free(
    std::vector<std::string> virtual_names) {
  // The names are captured by copy because the returned function outlives this call.
  return [virtual_names](const std::set<std::string>& skip) -> Result<std::string> {
    for (const auto& name : virtual_names) {
      if (!skip.count(name)) return name;
    }
    return fail(kNotEnumerated);
  };
}

class Leases : public ::testing::Test {
 protected:
  Leases() : system(std::make_shared<FakeDesktopSystem>(&leases)) {
    system->displays = {kPrimary, kVirtual2, kVirtual3};
    // Two virtual outputs can be handed out, so a third extended open has to fail unless one is
    // given back.
    system->enable = enable_first_free({kVirtual2.name, kVirtual3.name});
  }
  Result<std::unique_ptr<DesktopSource>> open(bool extend) {
    return DesktopSource::open(extend, system, leases);
  }

  // Declared before system because the fake is built with a pointer to it: members are constructed
  // in this order and destroyed in reverse, so the set outlives the fake's owner here.
  DisplayLeaseSet leases;
  std::shared_ptr<FakeDesktopSystem> system;
};

TEST_F(Leases, ExtendedSourcesGetDifferentOutputsUntilNoneIsLeft) {
  auto first = open(true);
  ASSERT_TRUE(first) << first.error().chain_text();
  auto second = open(true);
  ASSERT_TRUE(second) << second.error().chain_text();
  EXPECT_EQ((*first)->lease_name(), kVirtual2.name);
  EXPECT_EQ((*second)->lease_name(), kVirtual3.name);
  EXPECT_EQ((*second)->frame_size(), (std::pair<std::uint32_t, std::uint32_t>{2560, 1440}));
  EXPECT_EQ((*second)->input_state().origin_x, 3840);
  EXPECT_EQ(leases.names(), (std::set<std::string>{kVirtual2.name, kVirtual3.name}));

  auto third = open(true);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().chain_text(), kNotEnumerated);  // unchanged
  // The skip set passed to enable is what is leased at that moment: empty, then the second
  // display, then both. The failed third open adds no name to the set.
  ASSERT_EQ(system->skips.size(), 3u);
  EXPECT_EQ(system->skips[0], std::set<std::string>{});
  EXPECT_EQ(system->skips[1], std::set<std::string>{kVirtual2.name});
  EXPECT_EQ(system->skips[2], (std::set<std::string>{kVirtual2.name, kVirtual3.name}));

  first->reset();  // a released source's output can be leased again
  EXPECT_EQ(leases.names(), std::set<std::string>{kVirtual3.name});
  auto again = open(true);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->lease_name(), kVirtual2.name);
}

TEST_F(Leases, TheEnabledOutputIsLookedForTwentyTimesWithNineteenSleeps) {
  // Missing outputs, failed enumerations, a virtual output of another name and a non-virtual one
  // of the right name are all misses.
  const FakeDisplay wrong_flag{kVirtual2.name, 1920, 0, 1920, 1080, false, false};
  // Sleeps lie between tries: found at try 7 means 7 enumerations and 6 sleeps of 100 ms. When
  // nothing is found there are 20 tries but 19 sleeps, as no wait follows the last one.
  const struct {
    int found_at;  // 0: never
    int want_sleeps;
  } cases[] = {{1, 0}, {2, 1}, {7, 6}, {20, 19}, {0, 19}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found_at);
    // Declared ahead of the fake and the source so that it still exists when the source gives its
    // name back at the end of the iteration.
    DisplayLeaseSet set;
    auto fake = std::make_shared<FakeDesktopSystem>(&set);
    fake->enable = enable_first_free({kVirtual2.name});
    fake->enumerate = [&](int call) -> Result<std::vector<FakeDisplay>> {
      // call counts from zero, so found_at 7 answers on call 6, and found_at 0 never matches. The
      // other virtual output is listed first here, so taking the first virtual one instead of
      // comparing names would fail.
      if (call + 1 == c.found_at) return std::vector<FakeDisplay>{kPrimary, kVirtual3, kVirtual2};
      // On calls 0, 3, 6 and so on an error comes back instead of a list; it costs one try and
      // must not end the search.
      if (call % 3 == 0) return fail("enumeration failed");
      return std::vector<FakeDisplay>{kPrimary, wrong_flag, kVirtual3};
    };
    auto source = DesktopSource::open(true, fake, set);
    const int want_tries = c.found_at == 0 ? 20 : c.found_at;
    EXPECT_EQ(fake->enumerations.load(), want_tries);
    EXPECT_EQ(fake->sleeps, std::vector<std::chrono::milliseconds>(c.want_sleeps, 100ms));
    if (c.found_at == 0) {
      ASSERT_FALSE(source);
      EXPECT_EQ(source.error().chain_text(), kNoVirtual);
      EXPECT_TRUE(set.names().empty());  // leased only on success
      EXPECT_EQ(fake->script.log.back(), "com.leave");
    } else {
      ASSERT_TRUE(source) << source.error().chain_text();
      EXPECT_EQ((*source)->lease_name(), kVirtual2.name);
      EXPECT_EQ(set.names(), std::set<std::string>{kVirtual2.name});
    }
  }
}

TEST_F(Leases, AnEnableErrorIsReturnedUnchangedBeforeAnyEnumeration) {
  system->enable = [](const std::set<std::string>&) -> Result<std::string> {
    return fail("Could not enable virtual display", Error("Access is denied. (0x80070005)"));
  };
  auto source = open(true);
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().chain_text(),
            "Could not enable virtual display: Access is denied. (0x80070005)");
  EXPECT_EQ(system->enumerations.load(), 0);
  EXPECT_TRUE(leases.names().empty());
  // Enabling already runs between entering and leaving COM, and the early return must still leave
  // it.
  EXPECT_EQ(system->script.log, (Strings{"com.enter", "enable", "com.leave"}));
}

TEST_F(Leases, MirrorTakesThePrimaryElseTheFirstAndNoLease) {
  const FakeDisplay second_primary{kVirtual3.name, 1920, 0, 1280, 1024, true, false};
  // The widths tell which output was chosen: 1280 belongs to the second entry, so the primary flag
  // beats list order, and 2560 belongs to the first entry when no flag is set.
  const struct {
    std::vector<FakeDisplay> displays;
    std::uint32_t want_width;
  } cases[] = {
      {{kVirtual2, second_primary}, 1280},
      {{kVirtual3, kVirtual2}, 2560},  // nothing flagged primary: the first
  };
  for (const auto& c : cases) {
    system->displays = c.displays;
    auto a = open(false);
    auto b = open(false);  // any number of mirror sources may show the same output
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)->frame_size().first, c.want_width);
    EXPECT_EQ((*b)->frame_size().first, c.want_width);
    EXPECT_EQ((*a)->lease_name(), "");
  }
  // enable records a skip set per call, so an empty list shows that mirroring did not try to
  // enable a virtual display.
  EXPECT_TRUE(system->skips.empty());
  EXPECT_TRUE(leases.names().empty());
}

TEST_F(Leases, MirrorFailures) {
  system->displays.clear();
  auto empty = open(false);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().chain_text(), "No active display");
  system->enumerate = [](int) -> Result<std::vector<FakeDisplay>> {
    return std::unexpected(Error("The object is not initialized (0x887A0002)"));
  };
  auto failed = open(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain_text(), "The object is not initialized (0x887A0002)");
  // There is one enumeration per open: mirroring gives up at once, unlike the repeated search for
  // an enabled virtual output.
  EXPECT_EQ(system->script.log,
            (Strings{"com.enter", "enumerate", "com.leave", "com.enter", "enumerate", "com.leave"}));
}

// COM initialisation is counted per thread, so a leave without its own enter would undo someone
// else's. Both a normal release and a failed open are tried.
TEST_F(Leases, ComIsLeftOnlyWhenItWasEntered) {
  system->com_result = false;  // e.g. the thread is already in another apartment: no error
  auto source = open(false);
  ASSERT_TRUE(source);
  source->reset();
  system->displays.clear();
  ASSERT_FALSE(open(false));
  for (const auto& line : system->script.log) EXPECT_NE(line, "com.leave");
}

TEST_F(Leases, AnExceptionDuringTheSearchBreaksTheSet) {
  auto held = open(true);
  ASSERT_TRUE(held);
  system->enumerate = [](int) -> Result<std::vector<FakeDisplay>> {
    throw std::runtime_error("out of memory");
  };
  auto broke = open(true);
  ASSERT_FALSE(broke);
  // The open that met the exception adds its text as the cause; later opens report just the outer
  // message.
  EXPECT_EQ(broke.error().chain_text(), "Display allocation lock failed: out of memory");
  EXPECT_TRUE(leases.broken());

  system->script.take_log();
  // Mirroring takes no lease, yet it is refused as well once the set is broken. The log below
  // shows that neither enable nor enumerate is reached in either mode.
  for (bool extend : {true, false}) {
    auto refused = open(extend);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain_text(), "Display allocation lock failed");
  }
  EXPECT_EQ(system->script.take_log(), (Strings{"com.enter", "com.leave", "com.enter", "com.leave"}));
  // What the set says can no longer be trusted, so a given-back name stays in it.
  held->reset();
  EXPECT_EQ(leases.names(), std::set<std::string>{kVirtual2.name});
}

TEST_F(Leases, ConcurrentOpeningsAreSerialised) {
  // A slow enable widens the window in which an unguarded search would hand out one output twice.
  auto enable = enable_first_free({kVirtual2.name, kVirtual3.name});
  system->enable = [enable](const std::set<std::string>& skip) {
    std::this_thread::sleep_for(30ms);
    return enable(skip);
  };
  // These start as failures so that a thread that never assigned its result would be noticed. Each
  // thread writes its own variable and both are read after the joins, so they need no lock.
  Result<std::unique_ptr<DesktopSource>> a = fail("not run"), b = fail("not run");
  std::thread ta([&] { a = open(true); });
  std::thread tb([&] { b = open(true); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a && b);
  EXPECT_NE((*a)->lease_name(), (*b)->lease_name());
  EXPECT_EQ(leases.names().size(), 2u);
}

// The capture has to be gone before the name leaves the lease set. In the opposite order the
// second open would be given the same output while the first source still had a capture on it.
TEST_F(Leases, AReleasingSourceHoldsItsOutputUntilItsCaptureIsGone) {
  auto registry = std::make_shared<CaptureRegistry>();
  system->script.registry = registry;
  const OperatingPoint op{1280, 720, 30, 8000};
  auto first = open(true);
  ASSERT_TRUE(first);
  ASSERT_TRUE((*first)->configure(op));

  // The first source's capture release stalls until the second source has opened and configured.
  std::mutex mutex;
  std::condition_variable changed;
  bool releasing = false, go_on = false;
  // This runs on the releasing thread. Waiting on the condition unlocks the mutex, which lets the
  // main thread see releasing and later set go_on.
  system->script.on_capture_release = [&] {
    std::unique_lock lock(mutex);
    if (releasing) return;  // the second source's own release later
    releasing = true;
    changed.notify_all();
    changed.wait(lock, [&] { return go_on; });
  };
  std::thread releaser([&] { first->reset(); });
  {
    std::unique_lock lock(mutex);
    // Past this point the first source is stopped in the middle of its release, so the second open
    // is certain to overlap it.
    changed.wait(lock, [&] { return releasing; });
  }
  // Declared after the mutex, condition and flags that the hook refers to, so they still exist
  // when this source is destroyed and calls the hook again.
  auto second = open(true);
  // The outcome is stored and asserted after the join. Returning early here would destroy a
  // joinable std::thread, which ends the process, and leave the releaser waiting for go_on.
  const bool configured = second && (*second)->configure(op).has_value();
  {
    std::lock_guard lock(mutex);
    go_on = true;
  }
  changed.notify_all();
  releaser.join();

  ASSERT_TRUE(second) << second.error().chain_text();
  EXPECT_TRUE(configured);
  EXPECT_EQ((*second)->lease_name(), kVirtual3.name);  // the first output was still in use
  EXPECT_EQ(system->script.capture_first, (std::vector<bool>{true, true}));
  EXPECT_EQ(registry->count(kVirtual2.name), 0u);
  // Once the stalled release has finished, the first name is gone from the set and the second
  // source's lease is untouched.
  EXPECT_EQ(leases.names(), std::set<std::string>{kVirtual3.name});
}

// Starts with one opened but unconfigured mirror source on the primary display, so these tests
// hold no lease unless they open an extended source themselves.
class Source : public Leases {
 protected:
  Source() {
    system->displays = {kPrimary};
    auto opened = open(false);
    EXPECT_TRUE(opened);
    source = std::move(*opened);
    // Drops the lines written while opening, so the expected logs begin with the test's own first
    // step.
    script().take_log();
  }
  testing::SourceScript& script() { return system->script; }

  // Members of a derived class are destroyed before those of its base, so the source is released
  // while the fake and the lease set still exist.
  std::unique_ptr<DesktopSource> source;
  // The values are width, height, frames per second and kilobits per second, which the log prints
  // as 1280x720@60 8000kbps.
  const OperatingPoint op720{1280, 720, 60, 8000};
  const OperatingPoint op540{960, 540, 30, 4000};
  const Json began{{"type", "touch"}, {"x", 0.5}, {"y", 0.5}, {"phase", "began"}};
};

TEST_F(Source, FrameSizeIsAtLeastOnePixel) {
  // Each side is raised to 1 on its own, so 0 by 1080 becomes 1 by 1080. Without the limit, -4
  // converted to an unsigned 32-bit width would be 4294967292.
  const struct {
    std::int32_t w, h;
    std::uint32_t want_w, want_h;
  } cases[] = {{1920, 1080, 1920, 1080}, {0, 1080, 1, 1080}, {-4, -1, 1, 1}};
  for (const auto& c : cases) {
    system->displays = {FakeDisplay{"\\\\.\\DISPLAY9", 0, 0, c.w, c.h, true, false}};
    auto s = open(false);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)->frame_size(), (std::pair{c.want_w, c.want_h}));
  }
}

TEST_F(Source, ConfigureReleasesInOrderThenBuildsCaptureAndEncoder) {
  // The touch leaves the button held, which configure must undo first. Its coordinates fit pixel
  // 960, 540 of the display on a 0 to 65535 scale: 960 x 65535 / 1919 = 32784.6 and 540 x 65535 /
  // 1079 = 32797.9, both cut to whole numbers.
  ASSERT_TRUE(source->handle_control(began));
  ASSERT_TRUE(source->configure(op720));
  ASSERT_TRUE(source->configure(op540));
  EXPECT_EQ(script().take_log(),
            (Strings{"input.send 0xC003 32784 32797 0",  // the touch
                     "input.send 0x4 0 0 0",              // the held button, let go first
                     "output.open_capture 1280x720@60", "output.adapter_luid",
                     "capture1.create_encoder -2:4660 1280x720@60 8000kbps",
                     // reconfigured: the old encoder, then the old capture, then new ones
                     "encoder1.release", "capture1.release", "output.open_capture 960x540@30",
                     "output.adapter_luid", "capture2.create_encoder -2:4660 960x540@30 4000kbps"}));
  EXPECT_TRUE(source->configured());
  EXPECT_EQ(source->operating_point(), op540);
  EXPECT_FALSE(source->input_state().left_down);
}

TEST_F(Source, AFailedConfigureLeavesNoCaptureAndTheOldOperatingPoint) {
  // step points to the script's error field for one stage, so the same loop can fail any of them.
  // If opening the capture fails there is nothing new to undo; after the two later stages,
  // capture2 has to be released before configure returns.
  const struct {
    const char* what;
    std::optional<Error> testing::SourceScript::*step;
    Strings want_log;
  } cases[] = {
      {"capture open", &testing::SourceScript::open_error,
       {"encoder1.release", "capture1.release", "output.open_capture 960x540@30"}},
      {"adapter", &testing::SourceScript::luid_error,
       {"encoder1.release", "capture1.release", "output.open_capture 960x540@30",
        "output.adapter_luid", "capture2.release"}},
      {"encoder", &testing::SourceScript::encoder_error,
       {"encoder1.release", "capture1.release", "output.open_capture 960x540@30",
        "output.adapter_luid", "capture2.create_encoder -2:4660 960x540@30 4000kbps",
        "capture2.release"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fake for each case starts the capture and encoder numbers at 1 again, which the
    // expected logs rely on.
    auto fake = std::make_shared<FakeDesktopSystem>(&leases);
    fake->displays = {kPrimary};
    auto opened = DesktopSource::open(false, fake, leases);
    ASSERT_TRUE(opened);
    auto& s = **opened;
    auto& script = fake->script;
    ASSERT_TRUE(s.configure(op720));
    script.take_log();
    script.*c.step = Error("D3D11 video device", Error("No such interface supported (0x80004002)"));
    auto configured = s.configure(op540);
    ASSERT_FALSE(configured);
    EXPECT_EQ(configured.error().chain_text(),
              "D3D11 video device: No such interface supported (0x80004002)");
    EXPECT_EQ(script.take_log(), c.want_log);
    EXPECT_FALSE(s.configured());
    // The operating point is replaced only by a configure that succeeds, so it can be set while
    // configured() is false.
    EXPECT_EQ(s.operating_point(), op720);
    auto frame = s.next_frame(true);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().chain_text(), "Capture is not configured");
    // The old operating point still scales scrolls: 1080 / 720 x -3 = -4.5, away from zero.
    ASSERT_TRUE(s.handle_control(Json{{"type", "scroll"}, {"dy", 1}}));
    ASSERT_EQ(fake->input_port.sent.size(), 1u);
    EXPECT_EQ(fake->input_port.sent[0].mouse_data, -5);
    script.take_log();
    opened->reset();
    // With no capture, encoder or held button left over, destruction has just the output and COM
    // to give back.
    EXPECT_EQ(script.take_log(), (Strings{"output.drop \\\\.\\DISPLAY1", "com.leave"}));
  }
}

TEST_F(Source, NextFrameBeforeConfigure) {
  auto frame = source->next_frame(false);
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().chain_text(), "Capture is not configured");
}

TEST_F(Source, RepeatsOnTheFirstCallAndAfterASecondWithoutAUnit) {
  ASSERT_TRUE(source->configure(op720));
  // This makes the elapsed time one second and one microsecond, just over the limit. Without the
  // step it would be exactly one second, which does not ask for a repeat.
  system->advance(1us);
  ASSERT_TRUE(source->next_frame(false));  // last_frame lies a second before open
  system->advance(1s);  // exactly one second since the last unit: not more
  ASSERT_TRUE(source->next_frame(false));
  system->advance(1s + 1us);
  ASSERT_TRUE(source->next_frame(false));
  ASSERT_TRUE(source->next_frame(true));  // a requested key frame never waits for a change
  system->advance(-10s);                  // a clock that went backwards: no time passed
  ASSERT_TRUE(source->next_frame(false));
  // The fourth call is true through the key frame request alone, since no time had passed; the
  // fifth is false because a negative interval counts as zero.
  EXPECT_EQ(script().repeats, (std::vector<bool>{true, false, true, true, false}));

  // No unit (nothing captured, or the encoder gave nothing) leaves last_frame where it was.
  script().repeats.clear();
  system->advance(20s);
  ASSERT_TRUE(source->next_frame(false));  // sets last_frame
  script().capture_gives_frame = false;
  system->advance(2s);
  auto none = source->next_frame(false);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  script().capture_gives_frame = true;
  script().encoder_gives_unit = false;
  auto nothing = source->next_frame(false);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  ASSERT_TRUE(source->next_frame(false));
  // The clock stands still during the last three calls. Had a call without a unit moved
  // last_frame, the calls after it would see no elapsed time and record false.
  EXPECT_EQ(script().repeats, (std::vector<bool>{true, true, true, true}));
  // A captured frame is given back even when the encoder returns no unit for it.
  EXPECT_EQ(script().frames_alive, 0);
}

TEST_F(Source, TimestampsCountFromOpen) {
  ASSERT_TRUE(source->configure(op720));
  // The extra 999 ns are cut off, not rounded up, so the timestamp is 2500000 and not 2500001
  // microseconds.
  system->advance(2500ms + 999ns);
  auto unit = source->next_frame(true);
  ASSERT_TRUE(unit);
  // The Result says whether the call worked and the optional inside it whether a unit came out, so
  // both are checked before the bytes are read.
  ASSERT_TRUE(*unit);
  EXPECT_EQ(**unit, (Bytes{0, 0, 0, 1, 0x65}));
  // The timestamp is unsigned, so a time before the open has to be held at 0 or it would wrap to a
  // huge value.
  system->advance(-1h);  // before the open: 0
  ASSERT_TRUE(source->next_frame(false));
  ASSERT_EQ(script().encoded.size(), 2u);
  EXPECT_EQ(script().encoded[0].timestamp_us, 2'500'000u);
  EXPECT_TRUE(script().encoded[0].force_keyframe);
  EXPECT_EQ(script().encoded[1].timestamp_us, 0u);
  EXPECT_FALSE(script().encoded[1].force_keyframe);
}

TEST_F(Source, CaptureAndEncoderErrorsAreReturnedAndTheFrameIsGivenBack) {
  ASSERT_TRUE(source->configure(op720));
  script().capture_error = Error("Duplication lost");
  auto captured = source->next_frame(false);
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error().chain_text(), "Duplication lost");
  // A failed capture ends the call before the encoder is given anything.
  EXPECT_TRUE(script().encoded.empty());
  script().capture_error.reset();
  script().encode_error = Error("ProcessInput", Error("Unspecified error (0x80004005)"));
  auto encoded = source->next_frame(false);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().chain_text(), "ProcessInput: Unspecified error (0x80004005)");
  EXPECT_EQ(script().frames_alive, 0);
}

TEST_F(Source, HandleControlScalesScrollsByTheConfiguredStream) {
  const Json scroll{{"type", "scroll"}, {"dx", 0}, {"dy", 1}};
  // Without a configured stream there is no height to scale by, so the scroll is dropped but the
  // call still succeeds.
  ASSERT_TRUE(source->handle_control(scroll));  // before configure: ignored
  EXPECT_TRUE(system->input_port.sent.empty());
  ASSERT_TRUE(source->configure(op540));
  ASSERT_TRUE(source->handle_control(scroll));
  ASSERT_EQ(system->input_port.sent.size(), 1u);
  // The display height over the stream height scales the step of -3: 1080 / 540 x -3 = -6.
  EXPECT_EQ(system->input_port.sent[0], (MouseInput{mouse_flags::kWheel, 0, 0, -6}));
  // A refused injection is reported to the caller here, whereas release ignores it.
  system->input_port.accept = false;
  auto blocked = source->handle_control(began);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().chain_text(),
            "Windows blocked input injection (protected or elevated window)");
}

TEST_F(Source, ReleaseGivesBackEverythingInOrderWithOneButtonUp) {
  system->displays = {kPrimary, kVirtual2};
  auto opened = open(true);
  ASSERT_TRUE(opened);
  system->watch_outputs();
  auto& s = **opened;
  ASSERT_TRUE(s.configure(op720));
  ASSERT_TRUE(s.handle_control(began));
  script().take_log();
  system->input_port.accept = false;  // a refused button-up is ignored
  s.release();
  s.release();
  opened->reset();
  // The output's lease goes back after the capture and the encoder, and before the output.
  EXPECT_EQ(script().take_log(),
            (Strings{"capture1.release (still leased)", "encoder1.release (still leased)",
                     "output.drop \\\\.\\DISPLAY2", "input.send 0x4 0 0 0", "com.leave"}));
  EXPECT_TRUE(leases.names().empty());
}

}  // namespace
}  // namespace zelvane
