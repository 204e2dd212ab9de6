#include "win/encoder/encoder_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_transform.h"

namespace zelvane::encoder {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const AdapterLuid kCaptureAdapter{0x1234, 1};
const EncoderConfig kConfig{1920, 1080, 60, 8000};

Bytes luid_blob(AdapterLuid luid) {
  Bytes b;
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(luid.low >> (8 * i)));
  const auto high = static_cast<std::uint32_t>(luid.high);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(high >> (8 * i)));
  return b;
}

std::unique_ptr<FakeCandidate> candidate(std::string name) {
  auto c = std::make_unique<FakeCandidate>();
  c->name = std::move(name);
  return c;
}

// --- Selection -------------------------------------------------------------------------------

TEST(EncoderSelection, NoCandidatesAtAll) {
  FakeCandidateSource source;
  FakeHost host(/*debug=*/true);
  auto result = select_encoder(source, kCaptureAdapter, kConfig, host.host);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain_text(), "no H.264 encoder found");
  EXPECT_THAT(source.passes, ElementsAre(EncoderPass::hardware, EncoderPass::software));
  EXPECT_THAT(host.lines, IsEmpty());
}

TEST(EncoderSelection, SkipsOtherAdapterTriesUnreadableLuidAndPrintsLine) {
  FakeCandidateSource source;
  auto other = candidate("Other GPU");
  other->luid_blob = luid_blob({0x9999, 0});
  auto other_calls = other->calls;
  auto unknown = candidate("Unknown GPU");  // no readable LUID: tried
  unknown->async = true;
  source.hardware.push_back(std::move(other));
  source.hardware.push_back(nullptr);
  source.hardware.push_back(std::move(unknown));
  FakeHost host(/*debug=*/true);

  auto result = select_encoder(source, kCaptureAdapter, kConfig, host.host);
  ASSERT_TRUE(result) << result.error().chain_text();
  EXPECT_EQ(result->setup.name, "Unknown GPU");
  EXPECT_EQ(result->setup.pass, EncoderPass::hardware);
  EXPECT_TRUE(result->setup.async);
  EXPECT_THAT(host.lines, ElementsAre("encoder candidate rejected: Other GPU is on another adapter",
                                      "encoder: Unknown GPU (hardware, async)"));
  // Rejected before activation: nothing to shut down.
  EXPECT_THAT(*other_calls, ElementsAre("name", "luid"));
  EXPECT_THAT(source.passes, ElementsAre(EncoderPass::hardware));
}

TEST(EncoderSelection, SameAdapterIsAccepted) {
  FakeCandidateSource source;
  auto same = candidate("Mine");
  same->luid_blob = luid_blob(kCaptureAdapter);
  source.hardware.push_back(std::move(same));
  FakeHost host;
  auto result = select_encoder(source, kCaptureAdapter, kConfig, host.host);
  ASSERT_TRUE(result);
  EXPECT_THAT(host.lines, ElementsAre("encoder: Mine (hardware, sync)"));
}

TEST(EncoderSelection, ReturnsLastRejectionAndShutsDownActivatedOnes) {
  FakeCandidateSource source;
  auto hw = candidate("HW");
  hw->failures["set d3d manager"] = kFakeFailure;
  auto hw_calls = hw->calls;
  auto sw = candidate("SW");
  sw->failures["activate"] = hr::kFail;
  auto sw_calls = sw->calls;
  source.hardware.push_back(std::move(hw));
  source.software.push_back(std::move(sw));
  FakeHost host;  // no debug: rejections stay quiet

  auto result = select_encoder(source, kCaptureAdapter, kConfig, host.host);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain_text(), "activating SW: (0x80004005)");
  EXPECT_THAT(host.lines, IsEmpty());
  // A hardware transform rejected after activation gives its session back at once.
  EXPECT_EQ(hw_calls->back(), "shutdown");
  EXPECT_EQ(std::count(sw_calls->begin(), sw_calls->end(), "shutdown"), 0);
}

TEST(EncoderSelection, FirstAcceptingCandidateWinsAndIsNotShutDown) {
  FakeCandidateSource source;
  auto first = candidate("First");
  auto first_calls = first->calls;
  auto second = candidate("Second");
  auto second_calls = second->calls;
  source.software.push_back(std::move(first));
  source.software.push_back(std::move(second));
  FakeHost host;
  auto result = select_encoder(source, kCaptureAdapter, kConfig, host.host);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->setup.name, "First");
  EXPECT_EQ(std::count(first_calls->begin(), first_calls->end(), "shutdown"), 0);
  EXPECT_THAT(*second_calls, IsEmpty());
  EXPECT_THAT(host.lines, ElementsAre("encoder: First (software, sync)"));
}

// --- Set-up of one candidate -----------------------------------------------------------------

TEST(CandidateSetUp, HardwareAsyncStepsInOrder) {
  FakeCandidate c;
  c.async = true;
  c.luid_blob = luid_blob(kCaptureAdapter);
  c.info = {0x100, 5'000'000};
  FakeHost host;
  auto setup = set_up_candidate(c, EncoderPass::hardware, kCaptureAdapter, kConfig, host.host);
  ASSERT_TRUE(setup) << setup.error().chain_text();
  EXPECT_THAT(*c.calls, ElementsAre("name", "luid", "activate", "attributes", "async", "unlock",
                                    "low latency", "manager", "reset device", "set d3d manager",
                                    "stream ids", "codec api", "codec value", "codec value",
                                    "codec value", "codec value", "codec value", "output type",
                                    "input type", "stream info", "begin streaming",
                                    "start of stream", "event generator", "sequence header"));
  EXPECT_EQ(setup->output_buffer_size, 5'000'000u);
  EXPECT_TRUE(setup->provides_samples);
  EXPECT_TRUE(setup->has_codec_api);
  EXPECT_EQ(setup->sequence_header, c.sequence_header);
  EXPECT_EQ(setup->ids.input, 3u);
  EXPECT_EQ(setup->ids.output, 7u);
  EXPECT_THAT(c.type_stream_ids, ElementsAre(7u, 3u));
  EXPECT_EQ(c.codec_values, codec_settings(kConfig));
}

TEST(CandidateSetUp, SoftwareSyncWithoutAttributesOrCodecApi) {
  FakeCandidate c;
  c.name = std::nullopt;
  c.attributes = false;
  c.codec_api = false;
  c.stream_ids_ok = false;
  c.info = {0, 16};
  FakeHost host;
  auto setup = set_up_candidate(c, EncoderPass::software, kCaptureAdapter, kConfig, host.host);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->name, "unknown MFT");
  EXPECT_FALSE(setup->async);
  EXPECT_THAT(*c.calls, ElementsAre("name", "activate", "attributes", "stream ids", "codec api",
                                    "output type", "input type", "stream info", "begin streaming",
                                    "start of stream", "sequence header"));
  // GetStreamIDs failing means streams 0 and 0.
  EXPECT_THAT(c.type_stream_ids, ElementsAre(0u, 0u));
  EXPECT_EQ(setup->output_buffer_size, nv12_size(1920, 1080));
  EXPECT_FALSE(setup->provides_samples);
}

TEST(CandidateSetUp, MediaTypes) {
  FakeCandidate c;
  FakeHost host;
  const EncoderConfig config{1280, 720, 30, 5'000'000};
  ASSERT_TRUE(set_up_candidate(c, EncoderPass::software, kCaptureAdapter, config, host.host));
  ASSERT_EQ(c.output_types.size(), 1u);
  ASSERT_EQ(c.input_types.size(), 1u);
  const MediaTypeSpec& out = c.output_types[0];
  EXPECT_EQ(out.subtype, StreamSubtype::h264);
  EXPECT_EQ(out.avg_bit_rate, 0xFFFFFFFFu);
  EXPECT_EQ(out.profile, 100u);
  EXPECT_EQ(out.attributes, video_type_attributes(config));
  const MediaTypeSpec& in = c.input_types[0];
  EXPECT_EQ(in.subtype, StreamSubtype::nv12);
  EXPECT_EQ(in.avg_bit_rate, std::nullopt);
  EXPECT_EQ(in.profile, std::nullopt);
  EXPECT_EQ(in.attributes, video_type_attributes(config));
}

struct FailureCase {
  std::string step;
  bool async;
  std::string error;
};

class CandidateRejection : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CandidateRejection, ErrorTextAndShutdown) {
  const FailureCase& f = GetParam();
  FakeCandidate c;
  c.name = "Enc";
  c.async = f.async;
  if (f.step == "no manager") {
    c.manager_present = false;
  } else {
    c.failures[f.step] = kFakeFailure;
  }
  FakeHost host;
  auto setup = set_up_candidate(c, EncoderPass::hardware, kCaptureAdapter, kConfig, host.host);
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error().chain_text(), f.error);
  const bool activated = f.step != "activate";
  EXPECT_EQ(c.calls->back() == "shutdown", activated);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CandidateRejection,
    ::testing::Values(FailureCase{"activate", false, "activating Enc: (0x80070005)"},
                      FailureCase{"unlock", true, "unlocking async MFT: (0x80070005)"},
                      FailureCase{"manager", false, "(0x80070005)"},
                      FailureCase{"no manager", false, "no DXGI device manager"},
                      FailureCase{"reset device", false, "(0x80070005)"},
                      FailureCase{"set d3d manager", false,
                                  "Enc does not take D3D11 surfaces: (0x80070005)"},
                      FailureCase{"output type build", false, "(0x80070005)"},
                      FailureCase{"output type set", false, "Enc: output type: (0x80070005)"},
                      FailureCase{"input type build", false, "(0x80070005)"},
                      FailureCase{"input type set", false, "Enc: NV12 input type: (0x80070005)"},
                      FailureCase{"stream info", false, "(0x80070005)"},
                      FailureCase{"begin streaming", false, "(0x80070005)"},
                      FailureCase{"start of stream", false, "(0x80070005)"},
                      FailureCase{"event generator", true, "(0x80070005)"}),
    [](const auto& info) {
      std::string name = info.param.step;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

// --- Encoding --------------------------------------------------------------------------------

const Bytes kStoredHeader = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE};
const Bytes kFreshHeader = {0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x68, 0xEE};

EncoderState state_with(bool async) {
  EncoderState state;
  state.setup.name = "Enc";
  state.setup.async = async;
  state.setup.ids = {2, 5};
  state.setup.sequence_header = kStoredHeader;
  return state;
}

HrResult<RawOutput> output(Bytes data, std::optional<std::uint32_t> clean = std::nullopt) {
  return RawOutput{std::move(data), clean};
}
HrResult<RawOutput> output_failure(Hresult code) { return std::unexpected(code); }

Bytes with_header(const Bytes& header, const Bytes& unit) {
  Bytes out = header;
  out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

const Bytes kIdr = {0, 0, 0, 1, 0x65, 0x88};
const Bytes kDelta = {0, 0, 0, 1, 0x41, 0x9A};

TEST(SyncEncode, KeyFrameGetsStoredHeader) {
  FakeStreaming t;
  t.outputs.push_back(output(kIdr));
  EncoderState state = state_with(false);
  FakeHost host;
  auto frame = encode_sync(t, state, host.host);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(*frame);
  EXPECT_TRUE((*frame)->keyframe);
  EXPECT_EQ((*frame)->data, with_header(kStoredHeader, kIdr));
  EXPECT_THAT(t.calls, ElementsAre("input 2", "output"));
}

TEST(SyncEncode, NeedMoreInputAndEmptyOutputAreNoFrame) {
  for (bool empty_output : {false, true}) {
    FakeStreaming t;
    if (empty_output) t.outputs.push_back(output({}));
    EncoderState state = state_with(false);
    FakeHost host;
    auto frame = encode_sync(t, state, host.host);
    ASSERT_TRUE(frame) << frame.error().chain_text();
    EXPECT_FALSE(*frame);
  }
}

TEST(SyncEncode, StreamChangeRenegotiatesAndFetchesThePendingOutput) {
  FakeStreaming t;
  t.outputs.push_back(output_failure(hr::kTransformStreamChange));
  t.outputs.push_back(output(kIdr));
  t.sequence_headers.push_back(kFreshHeader);
  EncoderState state = state_with(false);
  FakeHost host;
  auto frame = encode_sync(t, state, host.host);
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ((*frame)->data, with_header(kFreshHeader, kIdr));
  EXPECT_EQ(state.setup.sequence_header, kFreshHeader);
  EXPECT_THAT(t.calls,
              ElementsAre("input 2", "output", "renegotiate 5", "sequence header", "output"));
}

TEST(SyncEncode, EmptyFreshHeaderKeepsTheStoredOne) {
  FakeStreaming t;
  t.outputs.push_back(output_failure(hr::kTransformStreamChange));
  EncoderState state = state_with(false);
  FakeHost host;
  auto frame = encode_sync(t, state, host.host);
  ASSERT_TRUE(frame);
  EXPECT_FALSE(*frame);  // the fetch after the change wants more input
  EXPECT_EQ(state.setup.sequence_header, kStoredHeader);
}

TEST(SyncEncode, Failures) {
  struct Case {
    std::string name;
    std::deque<Hresult> input;
    std::deque<HrResult<RawOutput>> outputs;
    std::deque<Hresult> renegotiate;
    std::string error;
  };
  const std::deque<HrResult<RawOutput>> endless_changes(kMaxStreamChangesPerOutput + 1,
                                                        output_failure(hr::kTransformStreamChange));
  const std::vector<Case> cases = {
      {"input", {kFakeFailure}, {}, {}, "ProcessInput: (0x80070005)"},
      {"output", {}, {output_failure(kFakeFailure)}, {}, "ProcessOutput: (0x80070005)"},
      {"no sample", {}, {output_failure(hr::kPointer)}, {}, "ProcessOutput: (0x80004003)"},
      {"renegotiation",
       {},
       {output_failure(hr::kTransformStreamChange)},
       {kFakeFailure},
       "(0x80070005)"},
      {"endless stream changes", {}, endless_changes, {}, "ProcessOutput: (0xC00D6D61)"},
  };
  for (const Case& c : cases) {
    FakeStreaming t;
    t.input_results = c.input;
    t.outputs = c.outputs;
    t.renegotiate_results = c.renegotiate;
    EncoderState state = state_with(false);
    FakeHost host;
    auto frame = encode_sync(t, state, host.host);
    ASSERT_FALSE(frame) << c.name;
    EXPECT_EQ(frame.error().chain_text(), c.error) << c.name;
  }
}

class AsyncEncode : public ::testing::Test {
 protected:
  AsyncEncode() { t.clock = &clock; }
  EncodeResult run() { return encode_async(t, state, clock, host.host); }
  FakeStreaming t;
  FakeClock clock;
  EncoderState state = state_with(true);
  FakeHost host;
};

TEST_F(AsyncEncode, SubmitsOnRequestAndReturnsOutput) {
  t.events = {event_of(kEventNeedInput), event_of(kEventHaveOutput)};
  t.outputs.push_back(output(kDelta));
  auto frame = run();
  ASSERT_TRUE(frame && *frame);
  EXPECT_FALSE((*frame)->keyframe);
  EXPECT_EQ((*frame)->data, kDelta);
  EXPECT_EQ(t.inputs, 1);
  EXPECT_EQ(state.pending_input_requests, 0u);
  EXPECT_THAT(t.calls, ElementsAre("input 2", "output"));
}

TEST_F(AsyncEncode, NothingWithinTheDeadlineIsNoFrame) {
  auto frame = run();
  ASSERT_TRUE(frame);
  EXPECT_FALSE(*frame);
  EXPECT_EQ(t.inputs, 0);
  // Polled every millisecond until just past 200 ms.
  EXPECT_GE(clock.sleeps, 200);
  EXPECT_LE(clock.sleeps, 202);
}

TEST_F(AsyncEncode, EarlierRequestSubmitsAtOnceAndLaterOneCountsForNextCall) {
  state.pending_input_requests = 1;
  t.events = {event_of(kEventNeedInput), event_of(kEventHaveOutput)};
  t.outputs.push_back(output(kDelta));
  auto frame = run();
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ(t.inputs, 1);
  EXPECT_EQ(state.pending_input_requests, 1u);
  EXPECT_EQ(clock.sleeps, 0);
}

TEST_F(AsyncEncode, OutputBeforeAnyRequestLeavesSampleUnsubmitted) {
  t.events = {event_of(kEventHaveOutput), event_of(kEventNeedInput)};
  t.outputs.push_back(output(kIdr, 1));
  auto frame = run();
  ASSERT_TRUE(frame && *frame);
  EXPECT_TRUE((*frame)->keyframe);
  EXPECT_EQ(t.inputs, 0);
  EXPECT_EQ(t.events.size(), 1u);  // the request is left for the next call
}

TEST_F(AsyncEncode, StreamChangeFetchesThePendingOutputAgain) {
  t.events = {event_of(kEventNeedInput), event_of(kEventHaveOutput)};
  t.outputs.push_back(output_failure(hr::kTransformStreamChange));
  t.outputs.push_back(output(kIdr));
  t.sequence_headers.push_back(kFreshHeader);
  auto frame = run();
  ASSERT_TRUE(frame && *frame) << (frame ? "no frame" : frame.error().chain_text());
  EXPECT_EQ((*frame)->data, with_header(kFreshHeader, kIdr));
  EXPECT_THAT(t.calls,
              ElementsAre("input 2", "output", "renegotiate 5", "sequence header", "output"));
}

TEST_F(AsyncEncode, StreamChangeWithNothingPendingKeepsWaiting) {
  t.events = {event_of(kEventHaveOutput), event_of(kEventNeedInput), event_of(kEventHaveOutput)};
  t.outputs.push_back(output_failure(hr::kTransformStreamChange));
  t.outputs.push_back(output_failure(hr::kTransformNeedMoreInput));
  t.outputs.push_back(output(kDelta));
  auto frame = run();
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ(t.inputs, 1);
}

TEST_F(AsyncEncode, EmptyOutputIsNoFrameAndTheLoopGoesOn) {
  t.events = {event_of(kEventHaveOutput), event_of(kEventNeedInput), event_of(kEventHaveOutput)};
  t.outputs.push_back(output({}));
  t.outputs.push_back(output(kDelta));
  auto frame = run();
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ((*frame)->data, kDelta);
  EXPECT_EQ(t.inputs, 1);
}

TEST_F(AsyncEncode, OtherEventTypesAreIgnored) {
  t.events = {event_of(700), event_of(kEventNeedInput), event_of(0), event_of(kEventHaveOutput)};
  t.outputs.push_back(output(kDelta));
  auto frame = run();
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ(t.inputs, 1);
}

TEST_F(AsyncEncode, EndlessEventsStillEndAtTheDeadline) {
  t.event_cost = std::chrono::milliseconds(10);
  for (int i = 0; i < 1000; ++i) t.events.push_back(event_of(700));
  auto frame = run();
  ASSERT_TRUE(frame);
  EXPECT_FALSE(*frame);
  EXPECT_GT(t.events.size(), 900u);
}

TEST_F(AsyncEncode, Failures) {
  const Hresult kDeviceRemoved = static_cast<Hresult>(0x887A0005u);
  struct Case {
    std::string name;
    std::deque<TransformEvent> events;
    std::deque<Hresult> input;
    std::deque<HrResult<RawOutput>> outputs;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"get event", {{kFakeFailure, hr::kOk, 0}}, {}, {}, "encoder event: (0x80070005)"},
      {"get type", {{hr::kOk, kFakeFailure, 0}}, {}, {}, "(0x80070005)"},
      {"input", {event_of(kEventNeedInput)}, {kFakeFailure}, {}, "ProcessInput: (0x80070005)"},
      {"output",
       {event_of(kEventHaveOutput)},
       {},
       {output_failure(kFakeFailure)},
       "ProcessOutput: (0x80070005)"},
      // Told there is output, the transform wants more input: that is a broken transform.
      {"need more input", {event_of(kEventHaveOutput)}, {}, {}, "ProcessOutput: (0xC00D6D72)"},
      // A transform whose device is lost reports it once and then stays silent.
      {"error event",
       {{hr::kOk, hr::kOk, kEventError, kDeviceRemoved}, event_of(kEventNeedInput)},
       {},
       {},
       "encoder event: (0x887A0005)"},
      {"error event without a failed status",
       {event_of(kEventError)},
       {},
       {},
       "encoder event: (0x80004005)"},
      // A failed event is not acted on: neither its output is taken nor its request answered.
      {"failed output event",
       {{hr::kOk, hr::kOk, kEventHaveOutput, kFakeFailure}},
       {},
       {output(kDelta)},
       "encoder event: (0x80070005)"},
      {"failed input request",
       {{hr::kOk, hr::kOk, kEventNeedInput, kDeviceRemoved}},
       {},
       {},
       "encoder event: (0x887A0005)"},
  };
  for (const Case& c : cases) {
    FakeStreaming fresh;
    fresh.events = c.events;
    fresh.input_results = c.input;
    fresh.outputs = c.outputs;
    EncoderState s = state_with(true);
    auto frame = encode_async(fresh, s, clock, host.host);
    if (frame) {
      ADD_FAILURE() << c.name << ": no error";
      continue;
    }
    EXPECT_EQ(frame.error().chain_text(), c.error) << c.name;
  }
}

TEST(EncoderRelease, EndsStreamingThenShutsDown) {
  FakeStreaming t;
  release_transform(t);
  EXPECT_THAT(t.calls, ElementsAre("end streaming", "shutdown"));
}

}  // namespace
}  // namespace zelvane::encoder
