// Scripted stand-ins for the encoder's transform interfaces and clock. Each records the steps
// asked of it, in order, so tests can check the sequence as well as the outcome.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "win/common/win_error_text.h"
#include "win/encoder/encoder_flow.h"

namespace zelvane::encoder {

template <class T>
T pop_or(std::deque<T>& queue, T fallback) {
  if (queue.empty()) return fallback;
  T value = std::move(queue.front());
  queue.pop_front();
  return value;
}

inline constexpr Hresult kFakeFailure = static_cast<Hresult>(0x80070005u);

// Windows errors read as the code alone: "(0x80070005)".
struct FakeHost {
  std::vector<std::string> lines;
  EncoderHost host;
  explicit FakeHost(bool debug = false) {
    host.windows_error = [](Hresult hr) {
      return Error(win::hresult_code_text(static_cast<std::uint32_t>(hr)));
    };
    host.write_line = [this](std::string_view line) { lines.emplace_back(line); };
    host.debug = debug;
  }
};

class FakeCandidate : public EncoderCandidate {
 public:
  // Shared so that a test still reads it after the selection destroyed the candidate.
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();

  std::optional<std::string> name = "Fake MFT";
  std::optional<Bytes> luid_blob;
  // A step named here fails with its code (or, for the media types, in the named stage).
  std::map<std::string, Hresult> failures;
  bool attributes = true;
  bool async = false;
  bool manager_present = true;
  bool stream_ids_ok = true;
  StreamIds ids{3, 7};
  bool codec_api = true;
  OutputStreamInfo info{0, 0};
  Bytes sequence_header = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE};

  std::vector<CodecValue> codec_values;
  std::vector<MediaTypeSpec> output_types;
  std::vector<MediaTypeSpec> input_types;
  std::vector<std::uint32_t> type_stream_ids;

  std::optional<std::string> friendly_name() override { return log("name"), name; }
  std::optional<Bytes> adapter_luid_blob() override { return log("luid"), luid_blob; }
  HrStatus activate() override { return step("activate"); }
  bool has_attributes() override { return log("attributes"), attributes; }
  bool async_attribute() override { return log("async"), async; }
  HrStatus unlock_async() override { return step("unlock"); }
  void set_low_latency() override { log("low latency"); }
  HrResult<bool> create_device_manager() override {
    if (auto s = step("manager"); !s) return std::unexpected(s.error());
    return manager_present;
  }
  HrStatus reset_device() override { return step("reset device"); }
  HrStatus set_d3d_manager() override { return step("set d3d manager"); }
  HrResult<StreamIds> stream_ids() override {
    log("stream ids");
    if (!stream_ids_ok) return std::unexpected(hr::kFail);
    return ids;
  }
  bool has_codec_api() override { return log("codec api"), codec_api; }
  void set_codec_value(const CodecValue& value) override {
    log("codec value");
    codec_values.push_back(value);
  }
  TypeStatus set_output_type(std::uint32_t id, const MediaTypeSpec& spec) override {
    output_types.push_back(spec);
    type_stream_ids.push_back(id);
    return type_step("output type");
  }
  TypeStatus set_input_type(std::uint32_t id, const MediaTypeSpec& spec) override {
    input_types.push_back(spec);
    type_stream_ids.push_back(id);
    return type_step("input type");
  }
  HrResult<OutputStreamInfo> output_stream_info(std::uint32_t) override {
    if (auto s = step("stream info"); !s) return std::unexpected(s.error());
    return info;
  }
  HrStatus begin_streaming() override { return step("begin streaming"); }
  HrStatus start_of_stream() override { return step("start of stream"); }
  HrStatus query_event_generator() override { return step("event generator"); }
  Bytes read_sequence_header(std::uint32_t) override {
    return log("sequence header"), sequence_header;
  }
  void shutdown() override { log("shutdown"); }

 private:
  void log(std::string what) { calls->push_back(std::move(what)); }
  HrStatus step(const std::string& what) {
    log(what);
    auto it = failures.find(what);
    if (it != failures.end()) return std::unexpected(it->second);
    return {};
  }
  TypeStatus type_step(const std::string& what) {
    log(what);
    for (const auto& [stage, name] :
         {std::pair{TypeStage::build, " build"}, std::pair{TypeStage::set, " set"}}) {
      auto it = failures.find(what + name);
      if (it != failures.end()) return std::unexpected(TypeFailure{stage, it->second});
    }
    return {};
  }
};

class FakeCandidateSource : public CandidateSource {
 public:
  std::vector<std::unique_ptr<EncoderCandidate>> hardware;
  std::vector<std::unique_ptr<EncoderCandidate>> software;
  std::vector<EncoderPass> passes;

  std::vector<std::unique_ptr<EncoderCandidate>> enumerate(EncoderPass pass) override {
    passes.push_back(pass);
    return std::move(pass == EncoderPass::hardware ? hardware : software);
  }
};

class FakeClock : public EncoderClock {
 public:
  std::chrono::steady_clock::time_point t{};
  int sleeps = 0;
  std::chrono::steady_clock::time_point now() override { return t; }
  void sleep_for(std::chrono::milliseconds d) override {
    ++sleeps;
    t += d;
  }
};

class FakeStreaming : public StreamingTransform {
 public:
  std::deque<Hresult> input_results;
  std::deque<HrResult<RawOutput>> outputs;  // empty: MF_E_TRANSFORM_NEED_MORE_INPUT
  std::deque<Hresult> renegotiate_results;
  std::deque<Bytes> sequence_headers;  // empty: no header
  std::deque<TransformEvent> events;   // empty: MF_E_NO_EVENTS_AVAILABLE
  // Each event costs this much time, for a transform that floods the loop.
  std::chrono::milliseconds event_cost{0};
  FakeClock* clock = nullptr;

  std::vector<std::string> calls;
  int inputs = 0;

  HrStatus process_input(std::uint32_t id) override {
    calls.push_back("input " + std::to_string(id));
    const Hresult code = pop_or(input_results, hr::kOk);
    if (code < 0) return std::unexpected(code);
    ++inputs;
    return {};
  }
  HrResult<RawOutput> process_output(const TransformSetup&) override {
    calls.push_back("output");
    return pop_or(outputs, HrResult<RawOutput>(std::unexpected(hr::kTransformNeedMoreInput)));
  }
  HrStatus take_first_output_type(std::uint32_t id) override {
    calls.push_back("renegotiate " + std::to_string(id));
    return hr_status(pop_or(renegotiate_results, hr::kOk));
  }
  Bytes read_sequence_header(std::uint32_t) override {
    calls.push_back("sequence header");
    return pop_or(sequence_headers, Bytes{});
  }
  TransformEvent next_event() override {
    if (clock) clock->t += event_cost;
    return pop_or(events, TransformEvent{hr::kNoEventsAvailable, hr::kOk, 0});
  }
  void end_streaming() override { calls.push_back("end streaming"); }
  void shutdown() override { calls.push_back("shutdown"); }
};

inline TransformEvent event_of(std::uint32_t type) { return {hr::kOk, hr::kOk, type}; }

}  // namespace zelvane::encoder
