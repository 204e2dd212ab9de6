// The probe run's source: frames recorded in a .frames file, handed out once each, in order.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "session/video_source.h"

namespace zelvane {

class FixtureSource final : public VideoSource {
 public:
  FixtureSource(std::vector<Bytes> frames, std::shared_ptr<std::atomic<std::size_t>> touches)
      : frames_(std::move(frames)), touches_(std::move(touches)) {}

  std::pair<std::uint32_t, std::uint32_t> frame_size() const override { return {640, 360}; }
  Status configure(const OperatingPoint& op) override;
  Result<std::optional<Bytes>> next_frame(bool force_keyframe) override;
  Status handle_control(const Json& message) override;

 private:
  std::vector<Bytes> frames_;
  std::shared_ptr<std::atomic<std::size_t>> touches_;
  std::size_t next_ = 0;
};

std::unique_ptr<VideoSource> box_fixture_source(std::vector<Bytes> frames,
                                                std::shared_ptr<std::atomic<std::size_t>> touches);

// Splits a .frames file into its payloads, feeding the decoder 64 KiB at a time; the bytes of an
// incomplete last frame are ignored. "Empty video fixture" when no frame is complete.
Result<std::vector<Bytes>> split_fixture(std::span<const std::uint8_t> file);

}  // namespace zelvane
