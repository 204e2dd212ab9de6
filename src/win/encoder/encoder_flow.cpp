#include "win/encoder/encoder_flow.h"

#include "timing/short_sleep.h"

namespace zelvane::encoder {
namespace {

Error context_error(const EncoderHost& host, std::string context, Hresult code) {
  return Error(std::move(context), host.windows_error(code));
}

std::unexpected<Error> windows_failure(const EncoderHost& host, Hresult code) {
  return std::unexpected(host.windows_error(code));
}

Error type_error(const EncoderHost& host, const TypeFailure& failure, std::string set_context) {
  if (failure.stage == TypeStage::build) return host.windows_error(failure.hr);
  return context_error(host, std::move(set_context), failure.hr);
}

// Everything after a successful activation; the caller shuts the transform down when this fails.
Result<TransformSetup> set_up_activated(EncoderCandidate& candidate, EncoderPass pass,
                                        const EncoderConfig& config, const EncoderHost& host,
                                        std::string name) {
  TransformSetup setup;
  setup.name = std::move(name);
  setup.pass = pass;

  if (candidate.has_attributes()) {
    if (candidate.async_attribute()) {
      if (auto s = candidate.unlock_async(); !s) {
        return std::unexpected(context_error(host, "unlocking async MFT", s.error()));
      }
      setup.async = true;
    }
    candidate.set_low_latency();
  }

  if (pass == EncoderPass::hardware) {
    auto manager = candidate.create_device_manager();
    if (!manager) return windows_failure(host, manager.error());
    if (!*manager) return fail("no DXGI device manager");
    if (auto s = candidate.reset_device(); !s) return windows_failure(host, s.error());
    if (auto s = candidate.set_d3d_manager(); !s) {
      return std::unexpected(
          context_error(host, setup.name + " does not take D3D11 surfaces", s.error()));
    }
  }

  setup.ids = candidate.stream_ids().value_or(StreamIds{});

  setup.has_codec_api = candidate.has_codec_api();
  if (setup.has_codec_api) {
    for (const CodecValue& value : codec_settings(config)) candidate.set_codec_value(value);
  }

  const MediaTypeSpec output_type{StreamSubtype::h264, bit_rate(config.kbps),
                                  video_type_attributes(config), kH264ProfileHigh};
  if (auto s = candidate.set_output_type(setup.ids.output, output_type); !s) {
    return std::unexpected(type_error(host, s.error(), setup.name + ": output type"));
  }
  const MediaTypeSpec input_type{StreamSubtype::nv12, std::nullopt, video_type_attributes(config),
                                 std::nullopt};
  if (auto s = candidate.set_input_type(setup.ids.input, input_type); !s) {
    return std::unexpected(type_error(host, s.error(), setup.name + ": NV12 input type"));
  }

  auto info = candidate.output_stream_info(setup.ids.output);
  if (!info) return windows_failure(host, info.error());
  setup.output_buffer_size = output_buffer_size(info->size, config.width, config.height);
  setup.provides_samples = provides_samples(info->flags);

  if (auto s = candidate.begin_streaming(); !s) return windows_failure(host, s.error());
  if (auto s = candidate.start_of_stream(); !s) return windows_failure(host, s.error());
  if (setup.async) {
    if (auto s = candidate.query_event_generator(); !s) return windows_failure(host, s.error());
  }

  setup.sequence_header = candidate.read_sequence_header(setup.ids.output);
  return setup;
}

// One ProcessOutput, taking up to kMaxStreamChangesPerOutput stream changes on the way: after
// renegotiating, the output that was pending is fetched again, or the next input is refused and
// an asynchronous transform stops signalling. "No more input" is no output when the caller
// expects that answer, or when a stream change may have taken the pending output.
EncodeResult drain(StreamingTransform& transform, EncoderState& state, const EncoderHost& host,
                   bool need_more_input_is_empty) {
  for (int changes = 0;;) {
    auto output = transform.process_output(state.setup);
    if (output) return finish_output(std::move(*output), state.setup.sequence_header);
    const Hresult code = output.error();
    if (code == hr::kTransformNeedMoreInput && (need_more_input_is_empty || changes > 0)) {
      return std::nullopt;
    }
    if (code == hr::kTransformStreamChange && changes < kMaxStreamChangesPerOutput) {
      ++changes;
      if (auto s = renegotiate_output(transform, state, host); !s) {
        return std::unexpected(std::move(s.error()));
      }
      continue;
    }
    return std::unexpected(context_error(host, "ProcessOutput", code));
  }
}

}  // namespace

Result<TransformSetup> set_up_candidate(EncoderCandidate& candidate, EncoderPass pass,
                                        AdapterLuid capture_adapter, const EncoderConfig& config,
                                        const EncoderHost& host) {
  std::string name = display_name(candidate.friendly_name());

  if (pass == EncoderPass::hardware) {
    // A transform that does not say where it runs is tried: it may well be on this adapter.
    if (auto blob = candidate.adapter_luid_blob()) {
      const auto luid = luid_from_blob(*blob);
      if (luid && *luid != capture_adapter) return fail(name + " is on another adapter");
    }
  }

  if (auto s = candidate.activate(); !s) {
    return std::unexpected(context_error(host, "activating " + name, s.error()));
  }
  auto setup = set_up_activated(candidate, pass, config, host, std::move(name));
  if (!setup) candidate.shutdown();
  return setup;
}

Result<SelectedEncoder> select_encoder(CandidateSource& source, AdapterLuid capture_adapter,
                                       const EncoderConfig& config, const EncoderHost& host) {
  Error running("no H.264 encoder found");
  for (const EncoderPass pass : {EncoderPass::hardware, EncoderPass::software}) {
    auto candidates = source.enumerate(pass);
    for (auto& candidate : candidates) {
      if (!candidate) continue;
      auto setup = set_up_candidate(*candidate, pass, capture_adapter, config, host);
      if (setup) {
        host.write_line(encoder_line(setup->name, pass, setup->async));
        return SelectedEncoder{std::move(candidate), std::move(*setup)};
      }
      if (host.debug) host.write_line("encoder candidate rejected: " + setup.error().chain_text());
      running = std::move(setup.error());
      candidate.reset();
    }
  }
  return std::unexpected(std::move(running));
}

EncodeResult encode_sync(StreamingTransform& transform, EncoderState& state,
                         const EncoderHost& host) {
  if (auto s = transform.process_input(state.setup.ids.input); !s) {
    return std::unexpected(context_error(host, "ProcessInput", s.error()));
  }
  return drain(transform, state, host, /*need_more_input_is_empty=*/true);
}

EncodeResult encode_async(StreamingTransform& transform, EncoderState& state, EncoderClock& clock,
                          const EncoderHost& host) {
  const auto deadline = clock.now() + kAsyncDeadline;
  bool submitted = false;
  for (;;) {
    if (state.pending_input_requests > 0 && !submitted) {
      if (auto s = transform.process_input(state.setup.ids.input); !s) {
        return std::unexpected(context_error(host, "ProcessInput", s.error()));
      }
      --state.pending_input_requests;
      submitted = true;
    }

    const TransformEvent event = transform.next_event();
    if (event.get_hr == hr::kNoEventsAvailable) {
      if (clock.now() > deadline) return std::nullopt;
      clock.sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (event.get_hr < 0)
      return std::unexpected(context_error(host, "encoder event", event.get_hr));
    if (event.type_hr < 0) return windows_failure(host, event.type_hr);
    // A hardware transform that loses its device says so in an event and then sends nothing
    // more: waiting on would freeze the stream with the session alive.
    if (event.status < 0 || event.type == kEventError) {
      const Hresult code = event.status < 0 ? event.status : hr::kFail;
      return std::unexpected(context_error(host, "encoder event", code));
    }

    if (event.type == kEventHaveOutput) {
      auto frame = drain(transform, state, host, /*need_more_input_is_empty=*/false);
      if (!frame || *frame) return frame;
    } else if (event.type == kEventNeedInput) {
      ++state.pending_input_requests;
    }
    // A transform that never runs out of events must not hold the session past the deadline.
    if (clock.now() > deadline) return std::nullopt;
  }
}

Status renegotiate_output(StreamingTransform& transform, EncoderState& state,
                          const EncoderHost& host) {
  if (auto s = transform.take_first_output_type(state.setup.ids.output); !s) {
    return windows_failure(host, s.error());
  }
  Bytes header = transform.read_sequence_header(state.setup.ids.output);
  if (!header.empty()) state.setup.sequence_header = std::move(header);
  return {};
}

void release_transform(StreamingTransform& transform) {
  transform.end_streaming();
  transform.shutdown();
}

std::chrono::steady_clock::time_point SteadyEncoderClock::now() {
  return std::chrono::steady_clock::now();
}

void SteadyEncoderClock::sleep_for(std::chrono::milliseconds duration) { short_sleep(duration); }

}  // namespace zelvane::encoder
