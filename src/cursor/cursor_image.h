// The mouse pointer as desktop duplication reports it, turned into one device-independent image
// and blended into captured BGRA pixels. Nothing here touches Windows: the three shape layouts are
// read from plain bytes, so a shape that lies about its size is refused here, on any platform.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zelvane {

struct CursorImage {
  // Per pixel R, G, B, A with straight (not premultiplied) alpha; all zero where the pixel leaves
  // the screen untouched or inverts it.
  std::vector<std::uint8_t> rgba;
  // Per pixel R, G, B to XOR into the screen; all zero where the pixel does not invert.
  // (`xor` itself is a C++ operator token, hence the longer name.)
  std::vector<std::array<std::uint8_t, 3>> xor_rgb;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Never negative (callers clamp); kept with the image, not used when blending.
  std::int32_t hotspot_x = 0;
  std::int32_t hotspot_y = 0;

  // 4 bytes per pixel B, G, R, A; rows pitch bytes apart.
  static std::optional<CursorImage> from_color(std::uint32_t width, std::uint32_t height,
                                               std::uint32_t pitch,
                                               std::span<const std::uint8_t> shape,
                                               std::int32_t hotspot_x, std::int32_t hotspot_y);
  // 1 bit per pixel, most significant bit leftmost; reported_height counts the AND mask rows and
  // then the XOR mask rows, so the image is reported_height / 2 rows high.
  static std::optional<CursorImage> from_monochrome(std::uint32_t width,
                                                    std::uint32_t reported_height,
                                                    std::uint32_t pitch,
                                                    std::span<const std::uint8_t> shape,
                                                    std::int32_t hotspot_x,
                                                    std::int32_t hotspot_y);
  // 4 bytes per pixel B, G, R, mask: a non-zero mask makes the colour an XOR.
  static std::optional<CursorImage> from_masked_color(std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t pitch,
                                                      std::span<const std::uint8_t> shape,
                                                      std::int32_t hotspot_x,
                                                      std::int32_t hotspot_y);

  // Blends the image into a region of BGRA pixels that starts at byte 0 of frame, rows pitch bytes
  // apart, with the image's top-left pixel at (origin_x, origin_y) of the region (usually 0 or
  // negative, for a pointer partly off the screen). Pixels outside the region or beyond the end of
  // frame are skipped; the frame's fourth byte is never changed.
  void composite(std::span<std::uint8_t> frame, std::uint32_t pitch, std::uint32_t region_width,
                 std::uint32_t region_height, std::int32_t origin_x, std::int32_t origin_y) const;
};

}  // namespace zelvane
