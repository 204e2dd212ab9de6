#include "cursor/cursor_image.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace zelvane {
namespace {

// Whether rows of row_bytes bytes, pitch bytes apart, all end inside a buffer of size bytes.
// Rows start further on as they go, so the last row decides. Offsets are 64-bit: a 32-bit pitch
// times a 32-bit row count does not fit in 32 bits.
bool rows_fit(std::uint64_t rows, std::uint32_t pitch, std::uint64_t row_bytes,
              std::size_t size) {
  if (rows == 0 || row_bytes == 0) return true;
  const std::uint64_t last_row = (rows - 1) * pitch;
  return last_row <= size && size - last_row >= row_bytes;
}

// Both arrays zero and allocated in one go each; nothing when the pixel count cannot be held
// (only a shape with overlapping rows could ask for that much with so few bytes).
std::optional<CursorImage> blank_image(std::uint32_t width, std::uint32_t height,
                                       std::int32_t hotspot_x, std::int32_t hotspot_y) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > std::numeric_limits<std::size_t>::max() / 4) return std::nullopt;
  CursorImage image;
  image.width = width;
  image.height = height;
  image.hotspot_x = hotspot_x;
  image.hotspot_y = hotspot_y;
  try {
    image.rgba.assign(static_cast<std::size_t>(pixels) * 4, 0);
    image.xor_rgb.assign(static_cast<std::size_t>(pixels), {0, 0, 0});
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
  return image;
}

void set_rgba(CursorImage& image, std::size_t k, std::uint8_t r, std::uint8_t g, std::uint8_t b,
              std::uint8_t a) {
  image.rgba[k * 4 + 0] = r;
  image.rgba[k * 4 + 1] = g;
  image.rgba[k * 4 + 2] = b;
  image.rgba[k * 4 + 3] = a;
}

std::uint8_t blend(std::uint8_t source, std::uint8_t frame, unsigned alpha) {
  return static_cast<std::uint8_t>((source * alpha + frame * (255u - alpha) + 127u) / 255u);
}

// The colour and masked-colour layouts: 4 bytes per pixel, rows pitch bytes apart; pixel(image,
// k, bytes) fills pixel k from its 4 bytes.
template <class Pixel>
std::optional<CursorImage> from_four_byte_pixels(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t pitch,
                                                 std::span<const std::uint8_t> shape,
                                                 std::int32_t hotspot_x, std::int32_t hotspot_y,
                                                 Pixel pixel) {
  if (!rows_fit(height, pitch, std::uint64_t{width} * 4, shape.size())) return std::nullopt;
  auto image = blank_image(width, height, hotspot_x, hotspot_y);
  if (!image) return std::nullopt;
  for (std::uint32_t i = 0; i < height; ++i) {
    const std::uint8_t* row = shape.data() + std::uint64_t{i} * pitch;
    for (std::uint32_t j = 0; j < width; ++j) {
      pixel(*image, std::size_t{i} * width + j, row + std::size_t{j} * 4);
    }
  }
  return image;
}

}  // namespace

std::optional<CursorImage> CursorImage::from_color(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t pitch,
                                                   std::span<const std::uint8_t> shape,
                                                   std::int32_t hotspot_x,
                                                   std::int32_t hotspot_y) {
  return from_four_byte_pixels(width, height, pitch, shape, hotspot_x, hotspot_y,
                               [](CursorImage& image, std::size_t k, const std::uint8_t* p) {
                                 set_rgba(image, k, p[2], p[1], p[0], p[3]);
                               });
}

std::optional<CursorImage> CursorImage::from_monochrome(std::uint32_t width,
                                                        std::uint32_t reported_height,
                                                        std::uint32_t pitch,
                                                        std::span<const std::uint8_t> shape,
                                                        std::int32_t hotspot_x,
                                                        std::int32_t hotspot_y) {
  const std::uint32_t height = reported_height / 2;
  // AND rows come first, XOR rows after them: the last XOR row is row 2h - 1 of the buffer.
  const std::uint64_t mask_bytes = (std::uint64_t{width} + 7) / 8;
  if (height > 0 && !rows_fit(std::uint64_t{height} * 2, pitch, mask_bytes, shape.size())) {
    return std::nullopt;
  }
  auto image = blank_image(width, height, hotspot_x, hotspot_y);
  if (!image) return std::nullopt;
  for (std::uint32_t i = 0; i < height; ++i) {
    const std::uint8_t* and_row = shape.data() + std::uint64_t{i} * pitch;
    const std::uint8_t* xor_row = shape.data() + (std::uint64_t{i} + height) * pitch;
    for (std::uint32_t j = 0; j < width; ++j) {
      const unsigned bit = 7 - (j % 8);
      const bool and_bit = (and_row[j / 8] >> bit) & 1;
      const bool xor_bit = (xor_row[j / 8] >> bit) & 1;
      const std::size_t k = std::size_t{i} * width + j;
      if (!and_bit) {
        const std::uint8_t v = xor_bit ? 255 : 0;
        set_rgba(*image, k, v, v, v, 255);
      } else if (xor_bit) {
        image->xor_rgb[k] = {255, 255, 255};
      }
    }
  }
  return image;
}

std::optional<CursorImage> CursorImage::from_masked_color(std::uint32_t width,
                                                          std::uint32_t height,
                                                          std::uint32_t pitch,
                                                          std::span<const std::uint8_t> shape,
                                                          std::int32_t hotspot_x,
                                                          std::int32_t hotspot_y) {
  return from_four_byte_pixels(width, height, pitch, shape, hotspot_x, hotspot_y,
                               [](CursorImage& image, std::size_t k, const std::uint8_t* p) {
                                 if (p[3] != 0) {
                                   image.xor_rgb[k] = {p[2], p[1], p[0]};
                                 } else {
                                   set_rgba(image, k, p[2], p[1], p[0], 255);
                                 }
                               });
}

void CursorImage::composite(std::span<std::uint8_t> frame, std::uint32_t pitch,
                            std::uint32_t region_width, std::uint32_t region_height,
                            std::int32_t origin_x, std::int32_t origin_y) const {
  if (width == 0 || height == 0) return;
  // A hand-filled image whose arrays disagree with its size is not read past their ends.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (rgba.size() / 4 < pixels || xor_rgb.size() < pixels) return;
  // Only the image rows and columns that land inside the region are walked.
  const std::int64_t i_begin = std::max<std::int64_t>(0, -std::int64_t{origin_y});
  const std::int64_t i_end =
      std::min<std::int64_t>(height, std::int64_t{region_height} - origin_y);
  const std::int64_t j_begin = std::max<std::int64_t>(0, -std::int64_t{origin_x});
  const std::int64_t j_end = std::min<std::int64_t>(width, std::int64_t{region_width} - origin_x);
  for (std::int64_t i = i_begin; i < i_end; ++i) {
    const auto row = static_cast<std::uint64_t>(origin_y + i);
    const std::uint64_t row_offset = row * pitch;
    if (row_offset > frame.size()) continue;
    const std::uint64_t room = frame.size() - row_offset;
    for (std::int64_t j = j_begin; j < j_end; ++j) {
      const auto column = static_cast<std::uint64_t>(origin_x + j);
      if (column * 4 + 4 > room) break;  // later columns end further out still
      std::uint8_t* px = frame.data() + row_offset + column * 4;
      const auto k = static_cast<std::size_t>(i * width + j);
      const auto& x = xor_rgb[k];
      if (x[0] != 0 || x[1] != 0 || x[2] != 0) {
        px[0] ^= x[2];
        px[1] ^= x[1];
        px[2] ^= x[0];
        continue;
      }
      const unsigned a = rgba[k * 4 + 3];
      if (a == 0) continue;
      px[0] = blend(rgba[k * 4 + 2], px[0], a);
      px[1] = blend(rgba[k * 4 + 1], px[1], a);
      px[2] = blend(rgba[k * 4 + 0], px[2], a);
    }
  }
}

}  // namespace zelvane
