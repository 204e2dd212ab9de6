/*
 * Checks that payloads survive the trip through a four-byte big-endian length header, however the
 * stream is cut into reads. Encoded frames are fed to a decoder that keeps partial input between
 * pushes and returns the payloads completed by each one. The remaining tests cover the length
 * limits, the error texts and how many bytes the decoder asks for next.
 */
#include "wire/framing.h"

#include <gtest/gtest.h>

#include <numeric>

namespace zelvane {
namespace {

Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(EncodeFrame, LengthIsBigEndianAndBounded) {
  EXPECT_EQ(*encode_frame(bytes({0x7f})), bytes({0, 0, 0, 1, 0x7f}));
  // The limit is inclusive: a payload of 16,777,216 bytes encodes with header 1, 0, 0, 0, while
  // one byte more is refused, as is an empty payload.
  Bytes max(kMaxFramePayload, 0xAA);
  auto frame = encode_frame(max);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(Bytes(frame->begin(), frame->begin() + 4), bytes({1, 0, 0, 0}));
  EXPECT_EQ(frame->size(), kMaxFramePayload + 4);
  for (std::size_t size : {std::size_t{0}, kMaxFramePayload + 1}) {
    auto bad = encode_frame(Bytes(size, 1));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "Invalid frame length");
  }
}

// Replays one stream through a pattern of read sizes (repeated) and collects the frames.
std::vector<Bytes> replay(const Bytes& stream, const std::vector<std::size_t>& sizes) {
  FrameDecoder decoder;
  std::vector<Bytes> out;
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < stream.size(); ++i) {
    std::size_t n = std::min(sizes[i % sizes.size()], stream.size() - pos);
    auto frames = decoder.push(std::span(stream).subspan(pos, n));
    EXPECT_TRUE(frames.has_value());
    for (auto& f : *frames) out.push_back(std::move(f));
    pos += n;
  }
  return out;
}

TEST(FrameDecoder, SameFramesWhateverTheReadSizes) {
  std::vector<Bytes> payloads = {bytes({1}), Bytes(300, 7), bytes({'{', '}'}), Bytes(70, 9)};
  Bytes stream;
  for (const Bytes& p : payloads) {
    auto f = encode_frame(p);
    stream.insert(stream.end(), f->begin(), f->end());
  }
  stream.insert(stream.end(), {0, 0, 1});  // an incomplete header stays buffered
  // The patterns cover reads that split a header, reads that end exactly on one, and a single read
  // that holds all four frames.
  for (const auto& sizes : std::vector<std::vector<std::size_t>>{
           {1, 2, 3, 1}, {4, 0, 50, 0}, {1}, {stream.size()}, {5, 300}}) {
    EXPECT_EQ(replay(stream, sizes), payloads);
  }
}

TEST(FrameDecoder, FrameComesOutOnceWhenItsLastByteArrives) {
  Bytes frame = *encode_frame(bytes({10, 20, 30}));
  FrameDecoder decoder;
  // Stops one byte short: the frame has 4 + 3 = 7 bytes, so six pushes must each succeed and yield
  // nothing.
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    EXPECT_TRUE(decoder.push(std::span(frame).subspan(i, 1))->empty());
  }
  auto last = decoder.push(std::span(frame).subspan(frame.size() - 1));
  ASSERT_EQ(last->size(), 1u);
  EXPECT_EQ(last->front(), bytes({10, 20, 30}));
  EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(FrameDecoder, RefusesBadLengthsAndOversizedInput) {
  struct Case {
    Bytes input;
    const char* message;
  };
  // A length of zero and one of 16,777,217 both fail. In the third case a complete frame precedes
  // the bad header, yet the push returns only the error. The last input also starts with a zero
  // length, so its overflow message shows that the chunk size is checked first.
  for (const Case& c : {
           Case{bytes({0, 0, 0, 0, 1, 2, 3}), "Invalid frame length"},
           Case{bytes({1, 0, 0, 1, 1, 2, 3}), "Invalid frame length"},
           Case{concat({*encode_frame(bytes({5})), bytes({0, 0, 0, 0})}), "Invalid frame length"},
           Case{Bytes(kMaxPushChunk + 1, 0), "Receive buffer overflow"},
       }) {
    FrameDecoder decoder;
    auto r = decoder.push(c.input);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// A reader that pushes only what wanted() asks for takes one frame and not a byte of the next.
TEST(FrameDecoder, WantedStopsAtTheEndOfTheFrame) {
  const Bytes stream = concat({*encode_frame(bytes({7, 8, 9})), *encode_frame(bytes({1}))});
  FrameDecoder decoder;
  std::size_t pos = 0;
  std::vector<Bytes> got;
  while (got.empty()) {
    // The cap makes the reads 2 and 2 for the header, then 2 and 1 for the payload, which adds up
    // to the 7 bytes expected below.
    const std::size_t n = std::min<std::size_t>(decoder.wanted(), 2);  // never the whole frame at once
    got = *decoder.push(std::span(stream).subspan(pos, n));
    pos += n;
  }
  EXPECT_EQ(got, std::vector<Bytes>{bytes({7, 8, 9})});
  EXPECT_EQ(pos, 7u);
  EXPECT_EQ(decoder.buffered(), 0u);
  // With the frame taken, the decoder is back at the start and asks for a full header.
  EXPECT_EQ(decoder.wanted(), 4u);
}

// The stricter decoder refuses a length as soon as the header is in, with its own text.
TEST(FrameDecoder, StricterLimitRefusesAtTheHeader) {
  struct Case {
    Bytes header;
    bool refused;
  };
  // 0x8001 is 32,769, one over the limit, and 0x8000 is exactly 32,768. The accepted case succeeds
  // without a frame, as its payload has yet to arrive.
  for (const Case& c : {Case{bytes({0, 0, 0, 0}), true}, Case{bytes({0, 0, 0x80, 0x01}), true},
                        Case{bytes({0, 0, 0x80, 0x00}), false}}) {
    FrameDecoder decoder(32'768, "Invalid control length");
    auto r = decoder.push(c.header);
    EXPECT_EQ(r.has_value(), !c.refused);
    if (c.refused) {
      EXPECT_EQ(r.error().message(), "Invalid control length");
    }
  }
}

}  // namespace
}  // namespace zelvane
