// Framing throughput beside a plain memcpy of the same bytes: the framing layer should cost
// little more than copying the payload once.
#include <benchmark/benchmark.h>

#include <cstring>

#include "wire/framing.h"

namespace {

using zelvane::Bytes;

void BM_Memcpy(benchmark::State& state) {
  Bytes src(static_cast<std::size_t>(state.range(0)), 0x5A), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_EncodeFrame(benchmark::State& state) {
  Bytes payload(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    auto frame = zelvane::encode_frame(payload);
    benchmark::DoNotOptimize(frame->data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A stream of frames pushed in 64 KiB reads, as the streaming loop and the fixture reader do.
void BM_FrameDecoderPush(benchmark::State& state) {
  std::size_t size = static_cast<std::size_t>(state.range(0));
  Bytes stream;
  for (int i = 0; i < 8; ++i) {
    Bytes f = *zelvane::encode_frame(Bytes(size, static_cast<std::uint8_t>(i + 1)));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  for (auto _ : state) {
    zelvane::FrameDecoder decoder;
    std::size_t frames = 0;
    for (std::size_t pos = 0; pos < stream.size(); pos += 65536) {
      auto out = decoder.push(std::span(stream).subspan(pos, std::min<std::size_t>(65536, stream.size() - pos)));
      frames += out->size();
    }
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}

BENCHMARK(BM_Memcpy)->Arg(200)->Arg(64 << 10)->Arg(1500 << 10);
BENCHMARK(BM_EncodeFrame)->Arg(200)->Arg(64 << 10)->Arg(1500 << 10);
BENCHMARK(BM_FrameDecoderPush)->Arg(200)->Arg(64 << 10)->Arg(1500 << 10);

}  // namespace
