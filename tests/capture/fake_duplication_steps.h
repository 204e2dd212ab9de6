// A DuplicationSteps that plays back scripted answers and records what was asked of it, in order.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "win/capture/duplication_flow.h"

namespace zelvane {

// Base is DuplicationSteps, or an interface that extends it (CaptureSteps).
template <class Base = DuplicationSteps>
class ScriptedDuplicationSteps : public Base {
 public:
  // Scripted answers; an empty queue answers with success (or a time-out, for acquire).
  std::deque<std::int32_t> duplicate_results;
  std::deque<HrStatus> setup_results;
  std::deque<AcquiredFrame> frames;
  std::deque<std::optional<PointerShapeInfo>> shapes;
  std::vector<std::uint8_t> shape_bytes;  // copied into the buffer by pointer_shape
  std::deque<Status> copy_results;
  DuplicationMode mode{1920, 1080, 1};

  std::vector<std::string> calls;
  std::vector<std::string> diagnostics;
  bool duplication_alive = false;
  int produced = 0;

  HrStatus duplicate_output() override {
    calls.push_back("duplicate");
    const std::int32_t hr = pop(duplicate_results, 0);
    if (hr < 0) return std::unexpected(HrFailure{Error("DuplicateOutput", windows_error(hr)), hr});
    duplication_alive = true;
    return {};
  }
  DuplicationMode duplication_mode() override { return mode; }
  HrStatus setup_video_processor(std::uint32_t w, std::uint32_t h, std::uint32_t r) override {
    calls.push_back("setup " + std::to_string(w) + "x" + std::to_string(h) + " r" +
                    std::to_string(r));
    return pop(setup_results, HrStatus{});
  }
  void release_duplication() override {
    if (duplication_alive) calls.push_back("release duplication");
    duplication_alive = false;
  }
  AcquiredFrame acquire_next_frame(std::uint32_t timeout_ms) override {
    calls.push_back("acquire " + std::to_string(timeout_ms));
    return pop(frames, AcquiredFrame{hr::kWaitTimeout, {}, false});
  }
  std::optional<PointerShapeInfo> pointer_shape(std::span<std::uint8_t> buffer) override {
    calls.push_back("shape " + std::to_string(buffer.size()));
    std::copy_n(shape_bytes.begin(), std::min(shape_bytes.size(), buffer.size()), buffer.begin());
    return pop(shapes, std::optional<PointerShapeInfo>{});
  }
  Status copy_frame() override {
    calls.push_back("copy");
    return pop(copy_results, Status{});
  }
  void release_frame() override { calls.push_back("release frame"); }
  Status produce_frame() override {
    calls.push_back("produce");
    ++produced;
    return {};
  }
  void sleep_ms(std::uint32_t ms) override { calls.push_back("sleep " + std::to_string(ms)); }
  Error windows_error(std::int32_t hr) override {
    char text[32];
    std::snprintf(text, sizeof text, "code (0x%08X)", static_cast<unsigned>(hr));
    return Error(text);
  }
  void diagnostic(const std::string& line) override { diagnostics.push_back(line); }

 protected:
  template <class T>
  static T pop(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    // The answer is moved out before pop_front, which destroys the element that front refers to.
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
  }
};

using FakeDuplicationSteps = ScriptedDuplicationSteps<>;

inline AcquiredFrame desktop_frame(std::int64_t present = 1) {
  AcquiredFrame f;
  f.has_resource = true;
  f.info.last_present_time = present;
  return f;
}

inline AcquiredFrame pointer_move(std::int32_t x, std::int32_t y, bool visible = true) {
  AcquiredFrame f;
  f.has_resource = true;  // duplication hands a resource over even for a pointer-only update
  f.info.last_mouse_update_time = 5;
  f.info.pointer_x = x;
  f.info.pointer_y = y;
  f.info.pointer_visible = visible;
  return f;
}

// Takes the code unsigned because failure codes such as 0x80004005 do not fit a positive int32_t;
// the cast keeps the bits and makes the value negative.
inline AcquiredFrame failed_acquire(std::uint32_t code) {
  return AcquiredFrame{static_cast<std::int32_t>(code), {}, false};
}

}  // namespace zelvane
