/*
 * Plays recorded frames as a video source and counts the touches that come back. split_fixture
 * decodes the file into frames, box_fixture_source wraps them, and next_frame then moves them out
 * one by one. The touch counter is shared with the creator, who can read it after the source is
 * gone.
 */
#include "session/fixture_source.h"

#include <cstdio>

namespace zelvane {

Status FixtureSource::configure(const OperatingPoint& op) {
  // The recording can't be rescaled, so only the size that frame_size() announces is accepted.
  if (op.width != 640 || op.height != 360) return fail("Fixture requires640x360");
  return {};
}

Result<std::optional<Bytes>> FixtureSource::next_frame(bool) {
  // After the last frame each further call returns an empty optional, not an error.
  if (next_ >= frames_.size()) return std::optional<Bytes>();
  // Each frame is handed out once (no wrap-around), so it can move out instead of being copied.
  return std::optional<Bytes>(std::move(frames_[next_++]));
}

Status FixtureSource::handle_control(const Json& message) {
  // Control messages of another type, or without one, are ignored and still count as success.
  if (json_string(message, "type") != std::optional<std::string>("touch")) return {};
  touches_->fetch_add(1);
  std::string line = "TEST_TOUCH " + dump_compact(json_get(message, "phase")) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return {};
}

std::unique_ptr<VideoSource> box_fixture_source(std::vector<Bytes> frames,
                                                std::shared_ptr<std::atomic<std::size_t>> touches) {
  return std::make_unique<FixtureSource>(std::move(frames), std::move(touches));
}

Result<std::vector<Bytes>> split_fixture(std::span<const std::uint8_t> file) {
  constexpr std::size_t kChunk = 65'536;
  FrameDecoder decoder;
  std::vector<Bytes> frames;
  // A file of 150000 bytes is pushed as 65536, 65536 and 18928. A frame may span pushes, so one
  // push can complete none or several.
  for (std::size_t pos = 0; pos < file.size(); pos += kChunk) {
    auto done = decoder.push(file.subspan(pos, std::min(kChunk, file.size() - pos)));
    if (!done) return std::unexpected(done.error());
    for (Bytes& f : *done) frames.push_back(std::move(f));
  }
  if (frames.empty()) return fail("Empty video fixture");
  return frames;
}

}  // namespace zelvane
