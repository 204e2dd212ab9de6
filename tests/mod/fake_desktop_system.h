// A desktop source's Windows side, scripted: displays, COM, a clock that moves only when told,
// capture and encoder objects that write every call to one shared log, and the input port.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/fake_input_port.h"
#include "win/capture/capture_rules.h"
#include "win/mod/desktop_source.h"

namespace zelvane::testing {

class FakeOutput;

// What the fake capture and encoder do, and what they saw. Shared by every object of one system.
struct SourceScript {
  std::mutex mutex;  // the log is also written from the threads of concurrency tests
  std::vector<std::string> log;

  std::optional<Error> open_error;
  std::optional<Error> luid_error;
  std::optional<Error> encoder_error;
  std::optional<Error> capture_error;
  std::optional<Error> encode_error;
  bool capture_gives_frame = true;
  bool encoder_gives_unit = true;

  struct Encoded {
    std::uint64_t timestamp_us;
    bool force_keyframe;
  };
  std::vector<bool> repeats;  // of every capture_frame call
  std::vector<Encoded> encoded;
  int frames_alive = 0;
  std::set<FakeOutput*> live_outputs;
  int captures = 0;
  int encoders = 0;

  // When set, each capture claims its output here as the real one does, and whether it was the
  // output's first capture is recorded in order.
  std::shared_ptr<CaptureRegistry> registry;
  std::vector<bool> capture_first;
  // Runs inside every capture release, before the capture's claim is given back.
  std::function<void()> on_capture_release;

  void write(std::string line) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(line));
  }
  std::vector<std::string> take_log() {
    std::lock_guard lock(mutex);
    return std::exchange(log, {});
  }
};

// Whether the output that a capture or encoder belongs to is still leased; empty for objects of
// an output that is not watched.
using LeaseProbe = std::function<bool()>;

inline std::string lease_note(const LeaseProbe& leased) {
  return leased && leased() ? " (still leased)" : "";
}

struct FakeFrame : CapturedFrame {
  explicit FakeFrame(SourceScript& s) : script(s) { ++script.frames_alive; }
  ~FakeFrame() override { --script.frames_alive; }
  SourceScript& script;
};

class FakeEncoder : public SourceEncoder {
 public:
  FakeEncoder(SourceScript& s, int id, LeaseProbe leased)
      : script_(s), name_("encoder" + std::to_string(id)), leased_(std::move(leased)) {}
  Result<std::optional<Bytes>> encode(CapturedFrame&, std::uint64_t timestamp_us,
                                      bool force_keyframe) override {
    script_.encoded.push_back({timestamp_us, force_keyframe});
    if (script_.encode_error) return std::unexpected(*script_.encode_error);
    if (!script_.encoder_gives_unit) return std::optional<Bytes>();
    return std::optional<Bytes>(Bytes{0, 0, 0, 1, 0x65});
  }
  void release() override { script_.write(name_ + ".release" + lease_note(leased_)); }

 private:
  SourceScript& script_;
  std::string name_;
  LeaseProbe leased_;
};

class FakeCapture : public SourceCapture {
 public:
  FakeCapture(SourceScript& s, int id, CaptureLease lease, LeaseProbe leased)
      : script_(s),
        name_("capture" + std::to_string(id)),
        lease_(std::move(lease)),
        leased_(std::move(leased)) {}
  Result<std::optional<std::unique_ptr<CapturedFrame>>> capture_frame(std::uint32_t timeout_ms,
                                                                      bool repeat) override {
    script_.repeats.push_back(repeat);
    if (timeout_ms != 0) return fail("the source must not wait for a frame");
    if (script_.capture_error) return std::unexpected(*script_.capture_error);
    if (!script_.capture_gives_frame) return std::optional<std::unique_ptr<CapturedFrame>>();
    return std::optional<std::unique_ptr<CapturedFrame>>(std::make_unique<FakeFrame>(script_));
  }
  Result<std::unique_ptr<SourceEncoder>> create_encoder(AdapterLuid luid,
                                                        const OperatingPoint& op) override {
    script_.write(name_ + ".create_encoder " + std::to_string(luid.high) + ":" +
                  std::to_string(luid.low) + " " + std::to_string(op.width) + "x" +
                  std::to_string(op.height) + "@" + std::to_string(op.fps) + " " +
                  std::to_string(op.kbps) + "kbps");
    if (script_.encoder_error) return std::unexpected(*script_.encoder_error);
    return std::unique_ptr<SourceEncoder>(
        std::make_unique<FakeEncoder>(script_, ++script_.encoders, leased_));
  }
  void release() override {
    script_.write(name_ + ".release" + lease_note(leased_));
    if (script_.on_capture_release) script_.on_capture_release();
    lease_.release();
  }

 private:
  SourceScript& script_;
  std::string name_;
  CaptureLease lease_;
  LeaseProbe leased_;
};

class FakeOutput : public SourceOutput {
 public:
  FakeOutput(SourceScript& s, std::string name, const DisplayLeaseSet* leases)
      : script_(s), name_(std::move(name)), leases_(leases) {
    script_.live_outputs.insert(this);
  }
  // A watched output (the chosen one, see watch_outputs), and the captures and encoders made of
  // it after it was watched, also say whether its lease is still held; the other outputs are
  // dropped while the lease set is locked, so they must not ask.
  ~FakeOutput() override {
    script_.live_outputs.erase(this);
    script_.write("output.drop " + name_ + lease_note(lease_probe()));
  }
  Result<std::unique_ptr<SourceCapture>> open_capture(std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t fps) override {
    script_.write("output.open_capture " + std::to_string(width) + "x" + std::to_string(height) +
                  "@" + std::to_string(fps));
    if (script_.open_error) return std::unexpected(*script_.open_error);
    CaptureLease lease;
    if (script_.registry) {
      auto acquired = script_.registry->acquire(name_);
      if (!acquired) return std::unexpected(acquired.error());
      lease = std::move(*acquired);
      script_.capture_first.push_back(lease.first());
    }
    return std::unique_ptr<SourceCapture>(std::make_unique<FakeCapture>(
        script_, ++script_.captures, std::move(lease), lease_probe()));
  }
  Result<AdapterLuid> adapter_luid() override {
    script_.write("output.adapter_luid");
    if (script_.luid_error) return std::unexpected(*script_.luid_error);
    return AdapterLuid{0x1234, -2};
  }

  bool watched = false;

 private:
  LeaseProbe lease_probe() const {
    if (!watched || leases_ == nullptr) return {};
    return [leases = leases_, name = name_] { return leases->names().count(name) != 0; };
  }

  SourceScript& script_;
  std::string name_;
  const DisplayLeaseSet* leases_;
};

// One output as the fake enumeration reports it.
struct FakeDisplay {
  std::string name;
  std::int32_t x = 0, y = 0, width = 1920, height = 1080;
  bool primary = false;
  bool is_virtual = false;
};

class FakeDesktopSystem : public DesktopSystem {
 public:
  explicit FakeDesktopSystem(const DisplayLeaseSet* leases = nullptr) : leases_(leases) {
    input_port.log = &script.log;
  }

  bool enter_com() override {
    script.write("com.enter");
    return com_result;
  }
  void leave_com() override { script.write("com.leave"); }

  Result<std::string> enable_virtual_display(const std::set<std::string>& skip) override {
    {
      std::lock_guard lock(script.mutex);
      skips.push_back(skip);
    }
    script.write("enable");
    if (enable) return enable(skip);
    return fail("enable not scripted");
  }

  Result<std::vector<OutputCandidate>> enumerate_displays() override {
    const int call = enumerations++;
    script.write("enumerate");
    Result<std::vector<FakeDisplay>> displays =
        enumerate ? enumerate(call) : Result<std::vector<FakeDisplay>>(this->displays);
    if (!displays) return std::unexpected(displays.error());
    std::vector<OutputCandidate> out;
    for (const auto& d : *displays) {
      auto output = std::make_unique<FakeOutput>(script, d.name, leases_);
      out.push_back(OutputCandidate{d.name, d.x, d.y, d.width, d.height, d.primary, d.is_virtual,
                                    std::move(output)});
    }
    return out;
  }

  void sleep(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    script.write("sleep " + std::to_string(duration.count()));
  }
  std::chrono::steady_clock::time_point now() override { return clock; }
  InputPort& input() override { return input_port; }

  void advance(std::chrono::steady_clock::duration d) { clock += d; }
  // Marks the outputs still alive (after an opening: the chosen one) as watched.
  void watch_outputs() {
    for (FakeOutput* output : script.live_outputs) output->watched = true;
  }

  SourceScript script;
  FakeInputPort input_port;
  bool com_result = true;
  std::function<Result<std::string>(const std::set<std::string>&)> enable;
  std::function<Result<std::vector<FakeDisplay>>(int call)> enumerate;
  std::vector<FakeDisplay> displays;
  std::vector<std::set<std::string>> skips;
  std::vector<std::chrono::milliseconds> sleeps;
  std::atomic<int> enumerations{0};
  std::chrono::steady_clock::time_point clock{std::chrono::hours(100)};

 private:
  const DisplayLeaseSet* leases_;
};

}  // namespace zelvane::testing
