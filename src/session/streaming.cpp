#include "session/streaming.h"

#include <vector>

#include "timing/short_sleep.h"

namespace zelvane {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

class SystemLoopClock final : public LoopClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleep(microseconds d) override { short_sleep(d); }
  std::uint64_t unix_millis() override { return unix_millis_now(); }
};

constexpr std::size_t kBufferSize = 65'536;
constexpr std::size_t kMaxControlPayload = 32'768;

// The connection's plaintext writer, for write_all_through and send_control_via.
auto plaintext_writer(StreamTransport& transport) {
  return [&transport](std::span<const std::uint8_t> b) { return transport.write_plaintext(b); };
}

microseconds frame_interval(std::uint32_t fps) {
  if (fps <= 1) return seconds(1);
  return microseconds(1'000'000 / fps);
}

class Loop {
 public:
  Loop(StreamTransport& transport, VideoSource& source, StreamingState state,
       const std::atomic<bool>& cancel, LoopClock& clock)
      : transport_(transport), source_(source), state_(std::move(state)), cancel_(cancel),
        clock_(clock), rx_(kBufferSize), plain_(kBufferSize) {}

  Status run() {
    auto start = clock_.now();
    last_rx_ = start;
    last_ping_ = start - seconds(3);
    next_frame_at_ = start;
    while (true) {
      if (cancel_.load()) {
        transport_.close_notify();
        return {};
      }
      if (auto flushed = transport_.flush(); !flushed) return flushed;

      auto received = transport_.receive(rx_);
      if (!received) return std::unexpected(received.error());
      if (*received == StreamTransport::Received::closed) {
        transport_.close_notify();
        return {};
      }

      bool ended = false;
      if (auto read = read_messages(ended); !read) return read;
      if (ended) return {};

      auto now = clock_.now();
      if (now - last_rx_ > seconds(9)) return fail("Receiver stopped responding");
      if (now - last_ping_ > seconds(2)) {
        auto sent = send_control_via(plaintext_writer(transport_), ping_message(clock_.unix_millis()));
        if (!sent) return sent;
        last_ping_ = now;
      }
      if (now >= next_frame_at_ && transport_.pending_outgoing() == 0) {
        if (auto sent = send_frame(); !sent) return sent;
        next_frame_at_ = now + frame_interval(state_.op.fps);
      }
      clock_.sleep(milliseconds(2));
    }
  }

 private:
  Status read_messages(bool& ended) {
    while (true) {
      auto n = transport_.read_plaintext(plain_);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return {};
      auto frames = decoder_.push(std::span(plain_).first(*n));
      if (!frames) return std::unexpected(frames.error());
      for (const Bytes& frame : *frames) {
        if (auto handled = dispatch(frame, ended); !handled) return handled;
        if (ended) return {};
      }
    }
  }

  Status dispatch(const Bytes& payload, bool& ended) {
    if (payload.size() > kMaxControlPayload) return fail("Oversized receiver control message");
    auto message = parse_json(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    if (!message) return std::unexpected(message.error());
    last_rx_ = clock_.now();
    auto type = json_string(*message, "type");
    if (!type || type->size() < 2 || type->size() > 8) return {};
    if (*type == "kf") {
      force_keyframe_ = true;
    } else if (*type == "ping") {
      return send_control_via(plaintext_writer(transport_),
                              pong_message(clock_.unix_millis(), *message));
    } else if (*type == "touch" || *type == "scroll") {
      return source_.handle_control(*message);
    } else if (*type == "hello") {
      return renegotiate(std::move(*message));
    } else if (*type == "closing" || *type == "sleeping") {
      ended = true;
    }
    return {};
  }

  Status renegotiate(Json message) {
    auto hello = parse_hello(std::move(message));
    if (!hello) return std::unexpected(hello.error());
    if (hello->pixels_wide == state_.hello.pixels_wide && hello->pixels_high == state_.hello.pixels_high) {
      return {};
    }
    state_.hello = std::move(*hello);
    auto [w, h] = source_.frame_size();
    auto op = negotiate_operating_point(w, h, state_.hello, state_.quality);
    if (!op) return std::unexpected(op.error());
    if (*op == state_.op) return {};
    if (auto configured = source_.configure(*op); !configured) return configured;
    force_keyframe_ = true;
    state_.op = *op;
    return send_control_via(plaintext_writer(transport_),
                            stream_config_message(op->width, op->height, op->fps));
  }

  Status send_frame() {
    auto unit = source_.next_frame(force_keyframe_);
    if (!unit) return std::unexpected(unit.error());
    if (!unit->has_value()) return {};
    const Bytes& payload = **unit;
    if (payload.empty() || payload.size() > kMaxFramePayload) return fail("Invalid frame length");
    // Header and payload go in separately: the same bytes on the wire without copying a
    // frame of up to 16 MiB once more.
    std::uint8_t header[4];
    put_frame_header(payload.size(), header);
    const auto write = plaintext_writer(transport_);
    if (auto written = write_all_through(write, header); !written) return written;
    if (auto written = write_all_through(write, payload); !written) return written;
    force_keyframe_ = false;
    return {};
  }

  StreamTransport& transport_;
  VideoSource& source_;
  StreamingState state_;
  const std::atomic<bool>& cancel_;
  LoopClock& clock_;
  Bytes rx_;
  Bytes plain_;
  FrameDecoder decoder_;
  LoopClock::TimePoint last_rx_{}, last_ping_{}, next_frame_at_{};
  bool force_keyframe_ = true;
};

}  // namespace

LoopClock& system_loop_clock() {
  static SystemLoopClock clock;
  return clock;
}

Status run_streaming_loop(StreamTransport& transport, VideoSource& source, StreamingState state,
                          const std::atomic<bool>& cancel, LoopClock& clock) {
  return Loop(transport, source, std::move(state), cancel, clock).run();
}

}  // namespace zelvane
