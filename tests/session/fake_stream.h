// Fakes for driving the streaming loop in process: a transport whose inbound bytes arrive at
// chosen instants and whose socket can be made to stop taking bytes, a clock that advances only
// when the loop sleeps, and a source that records every call.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session/streaming.h"
#include "wire/control.h"

namespace zelvane::testing_fakes {

// Time stands still until sleep is called, which makes every instant in a test exact.
// FakeTransport and RecordingSource stamp their records from the same clock.
class FakeClock final : public LoopClock {
 public:
  TimePoint now() override { return now_; }
  void sleep(std::chrono::microseconds d) override {
    now_ += d;
    // The hook runs after the time has moved, so it sees the new instant and can change the fakes
    // for the loop's next round.
    if (on_sleep) on_sleep(elapsed());
  }
  std::uint64_t unix_millis() override {
    // The wall clock starts at 1,000,000 ms and follows the elapsed time: after 2,500,000 µs it
    // reads 1,002,500.
    return 1'000'000 + static_cast<std::uint64_t>(elapsed().count() / 1000);
  }
  std::chrono::microseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(now_ - start_);
  }
  std::function<void(std::chrono::microseconds)> on_sleep;

 private:
  // Must be declared before now_, which is initialized from it.
  TimePoint start_ = TimePoint{} + std::chrono::hours(1);
  TimePoint now_ = start_;
};

class FakeTransport final : public StreamTransport {
 public:
  explicit FakeTransport(FakeClock& clock) : clock_(clock) {}

  // Plaintext that the receiver "sends", readable from the given instant on.
  void deliver(std::chrono::microseconds at, Bytes plaintext) {
    // Chunks are kept in call order and due() looks at the front one alone, so deliveries must be
    // queued by ascending time; a late chunk in front holds back those behind it.
    inbound_.push_back({at, std::move(plaintext)});
  }
  void deliver_message(std::chrono::microseconds at, const std::string& json) {
    Bytes payload(json.begin(), json.end());
    deliver(at, *encode_frame(payload));
  }
  void close_at(std::chrono::microseconds at) { closed_at_ = at; }

  Status flush() override {
    // A blocked flush still succeeds but leaves the count as it was, so congestion shows up
    // through pending_outgoing() and not as an error.
    if (!socket_blocked) pending_ = 0;
    return {};
  }
  Result<Received> receive(std::span<std::uint8_t>) override {
    // Closing wins over data that is due. Otherwise this just reports readiness and leaves the
    // buffer alone; the bytes are handed out by read_plaintext.
    if (closed_at_ && clock_.elapsed() >= *closed_at_) return Received::closed;
    return due() ? Received::data : Received::would_block;
  }
  Result<std::size_t> read_plaintext(std::span<std::uint8_t> buffer) override {
    if (!due()) return std::size_t{0};
    Bytes& chunk = inbound_.front().bytes;
    // One call serves at most one chunk. A 10-byte chunk read through a 4-byte buffer comes out as
    // 4, 4 and 2 bytes, and is then dropped.
    std::size_t n = std::min(buffer.size(), chunk.size());
    std::copy_n(chunk.begin(), n, buffer.begin());
    chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    if (chunk.empty()) inbound_.pop_front();
    return n;
  }
  Result<std::size_t> write_plaintext(std::span<const std::uint8_t> bytes) override {
    // The decoder keeps partial frames between calls, so a frame split over two writes is recorded
    // once, at the time of the write that completes it.
    auto frames = decoder_.push(bytes);
    for (Bytes& f : *frames) sent.push_back({clock_.elapsed(), std::move(f)});
    // Counts the bytes as written, framing included, and accepts them all even while the socket is
    // blocked.
    pending_ += bytes.size();
    return bytes.size();
  }
  std::size_t pending_outgoing() const override { return pending_; }
  void close_notify() override { ++close_notifies; }

  struct Sent {
    std::chrono::microseconds at;
    Bytes payload;
    std::string text() const { return std::string(payload.begin(), payload.end()); }
  };
  // Control messages the loop wrote whose type is `type`.
  std::vector<Json> sent_of_type(const std::string& type) const {
    std::vector<Json> out;
    for (const Sent& s : sent) {
      auto j = parse_json(s.text());
      // Payloads that are not JSON, such as video, are skipped.
      if (j && json_string(*j, "type") == type) out.push_back(*j);
    }
    return out;
  }

  bool socket_blocked = false;
  int close_notifies = 0;
  std::vector<Sent> sent;

 private:
  bool due() const { return !inbound_.empty() && clock_.elapsed() >= inbound_.front().at; }

  struct Inbound {
    std::chrono::microseconds at;
    Bytes bytes;
  };
  FakeClock& clock_;
  std::deque<Inbound> inbound_;
  std::optional<std::chrono::microseconds> closed_at_;
  std::size_t pending_ = 0;
  FrameDecoder decoder_;
};

class RecordingSource : public VideoSource {
 public:
  explicit RecordingSource(FakeClock& clock) : clock_(clock) {}

  std::pair<std::uint32_t, std::uint32_t> frame_size() const override { return size; }
  Status configure(const OperatingPoint& op) override {
    configured.push_back(op);
    return {};
  }
  Result<std::optional<Bytes>> next_frame(bool force_keyframe) override {
    // Recorded before the queue is checked, so requests that find no frame are counted too.
    requests.push_back({clock_.elapsed(), force_keyframe});
    // An empty queue is a success without a frame, not an error.
    if (frames.empty()) return std::optional<Bytes>();
    Bytes f = std::move(frames.front());
    frames.pop_front();
    return std::optional<Bytes>(std::move(f));
  }
  Status handle_control(const Json& message) override {
    controls.push_back(message);
    return {};
  }

  struct Request {
    std::chrono::microseconds at;
    bool force_keyframe;
  };
  std::pair<std::uint32_t, std::uint32_t> size{1920, 1080};
  std::deque<Bytes> frames;
  std::vector<Request> requests;
  std::vector<OperatingPoint> configured;
  std::vector<Json> controls;

 private:
  FakeClock& clock_;
};

}  // namespace zelvane::testing_fakes
