#include "cursor/cursor_image.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "util/bytes.h"

namespace zelvane {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

Rgb rgb_at(const CursorImage& image, std::uint32_t column, std::uint32_t row) {
  const std::size_t k = std::size_t{row} * image.width + column;
  return {image.rgba[k * 4], image.rgba[k * 4 + 1], image.rgba[k * 4 + 2]};
}
std::uint8_t alpha_at(const CursorImage& image, std::uint32_t column, std::uint32_t row) {
  return image.rgba[(std::size_t{row} * image.width + column) * 4 + 3];
}
Rgb xor_at(const CursorImage& image, std::uint32_t column, std::uint32_t row) {
  return image.xor_rgb[std::size_t{row} * image.width + column];
}

// A 1 x 1 image with the given straight RGBA pixel, or XOR entry.
CursorImage one_pixel(std::array<std::uint8_t, 4> rgba, Rgb xor_rgb = {0, 0, 0}) {
  CursorImage image;
  image.width = 1;
  image.height = 1;
  image.rgba.assign(rgba.begin(), rgba.end());
  image.xor_rgb = {xor_rgb};
  return image;
}

TEST(CursorImageColor, ReadsBgraRowsPitchApartIntoRgba) {
  // 2 x 2, pitch 12: each row has 4 padding bytes that must not be read as pixels.
  const Bytes shape = {
      1, 2, 3, 4,     5, 6, 7, 8,     0xEE, 0xEE, 0xEE, 0xEE,
      9, 10, 11, 12,  13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE,
  };
  auto image = CursorImage::from_color(2, 2, 12, shape, 3, 4);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(image->hotspot_x, 3);
  EXPECT_EQ(image->hotspot_y, 4);
  EXPECT_EQ(rgb_at(*image, 0, 0), (Rgb{3, 2, 1}));
  EXPECT_EQ(alpha_at(*image, 0, 0), 4);
  EXPECT_EQ(rgb_at(*image, 1, 1), (Rgb{15, 14, 13}));
  EXPECT_EQ(alpha_at(*image, 1, 1), 16);
  for (const auto& x : image->xor_rgb) EXPECT_EQ(x, (Rgb{0, 0, 0}));
}

TEST(CursorImageShapes, ShapeBytesTooShortGiveNoImage) {
  // Two rows of 2 pixels at pitch 8: the second row needs bytes 8..15.
  const Bytes short_last_row(15, 0xFF);
  EXPECT_FALSE(CursorImage::from_color(2, 2, 8, short_last_row, 0, 0));
  EXPECT_FALSE(CursorImage::from_masked_color(2, 2, 8, short_last_row, 0, 0));
  EXPECT_TRUE(CursorImage::from_color(2, 2, 8, Bytes(16, 0xFF), 0, 0));
  // Monochrome 9 x 2 (reported 4): 2 bytes per mask row, pitch 2, so 8 bytes in all.
  EXPECT_FALSE(CursorImage::from_monochrome(9, 4, 2, Bytes(7, 0), 0, 0));
  EXPECT_TRUE(CursorImage::from_monochrome(9, 4, 2, Bytes(8, 0), 0, 0));
  // Offsets that overflow 32 bits (and nearly 64) are refused, not wrapped around.
  EXPECT_FALSE(CursorImage::from_color(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, Bytes(64, 0), 0, 0));
  EXPECT_FALSE(CursorImage::from_monochrome(16, 0xFFFFFFFFu, 0xFFFFFFFFu, Bytes(64, 0), 0, 0));
  EXPECT_FALSE(CursorImage::from_color(1, 3, 0x80000000u, Bytes(64, 0), 0, 0));
}

TEST(CursorImageShapes, EmptySizesGiveEmptyImages) {
  auto no_rows = CursorImage::from_monochrome(32, 1, 4, Bytes(4, 0), 0, 0);
  ASSERT_TRUE(no_rows);
  EXPECT_EQ(no_rows->height, 0u);
  EXPECT_TRUE(no_rows->rgba.empty());
  auto no_columns = CursorImage::from_color(0, 4, 0, Bytes{}, 0, 0);
  ASSERT_TRUE(no_columns);
  EXPECT_EQ(no_columns->width, 0u);

  // Drawing an empty image changes nothing.
  Bytes frame(4 * 4, 7);
  no_rows->composite(frame, 8, 2, 2, 0, 0);
  EXPECT_EQ(frame, Bytes(16, 7));
}

TEST(CursorImageMonochrome, AndXorPairsGiveTheFourPixelKinds) {
  // One row of 4 pixels (reported height 2): AND bits 0 0 1 1, XOR bits 0 1 0 1.
  const Bytes shape = {0b0011'0000, 0b0101'0000};
  auto image = CursorImage::from_monochrome(4, 2, 1, shape, 0, 0);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->height, 1u);
  struct Case { Rgb rgb; std::uint8_t alpha; Rgb xor_rgb; };
  const Case cases[] = {
      {{0, 0, 0}, 255, {0, 0, 0}},        // AND 0, XOR 0: opaque black
      {{255, 255, 255}, 255, {0, 0, 0}},  // AND 0, XOR 1: opaque white
      {{0, 0, 0}, 0, {0, 0, 0}},          // AND 1, XOR 0: transparent
      {{0, 0, 0}, 0, {255, 255, 255}},    // AND 1, XOR 1: inverts
  };
  for (std::uint32_t j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(rgb_at(*image, j, 0), cases[j].rgb);
    EXPECT_EQ(alpha_at(*image, j, 0), cases[j].alpha);
    EXPECT_EQ(xor_at(*image, j, 0), cases[j].xor_rgb);
  }
}

TEST(CursorImageMonochrome, BitsRunAcrossBytesAndOddHeightsDropTheLastRow) {
  // 9 x 2 from a reported height of 5: rows 0-1 are AND, 2-3 XOR, row 4 is never read.
  // Only pixel (8, 1) is transparent, so the bit after the first byte is the one that counts.
  const Bytes shape = {
      0x00, 0x00,  // AND row 0
      0x00, 0x80,  // AND row 1: column 8
      0x00, 0x00,  // XOR row 0
      0x00, 0x00,  // XOR row 1
  };
  auto image = CursorImage::from_monochrome(9, 5, 2, shape, 0, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(alpha_at(*image, 7, 1), 255);
  EXPECT_EQ(alpha_at(*image, 8, 1), 0);
  EXPECT_EQ(alpha_at(*image, 8, 0), 255);
}

TEST(CursorImageMaskedColor, MaskChoosesBetweenXorAndOpaqueColour) {
  const Bytes shape = {10, 20, 30, 0, 40, 50, 60, 0xFF};
  auto image = CursorImage::from_masked_color(2, 1, 8, shape, 0, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(rgb_at(*image, 0, 0), (Rgb{30, 20, 10}));
  EXPECT_EQ(alpha_at(*image, 0, 0), 255);
  EXPECT_EQ(xor_at(*image, 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(rgb_at(*image, 1, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(alpha_at(*image, 1, 0), 0);
  EXPECT_EQ(xor_at(*image, 1, 0), (Rgb{60, 50, 40}));
}

TEST(CursorImageComposite, BlendsEachPixelKind) {
  struct Case {
    const char* name;
    CursorImage image;
    std::array<std::uint8_t, 4> frame_bgra;
    std::array<std::uint8_t, 4> expected_bgra;
  };
  const Case cases[] = {
      {"alpha 255 copies", one_pixel({200, 100, 50, 255}), {1, 2, 3, 99}, {50, 100, 200, 99}},
      {"alpha 128 white over black", one_pixel({255, 255, 255, 128}), {0, 0, 0, 9},
       {128, 128, 128, 9}},
      {"alpha 0 leaves the frame", one_pixel({255, 255, 255, 0}), {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"xor inverts", one_pixel({0, 0, 0, 0}, {255, 255, 255}), {10, 20, 30, 77},
       {245, 235, 225, 77}},
      {"xor takes R G B into R G B", one_pixel({0, 0, 0, 0}, {0x01, 0x02, 0x04}), {0, 0, 0, 0},
       {0x04, 0x02, 0x01, 0}},
      {"xor wins over colour", one_pixel({255, 255, 255, 255}, {0, 0, 1}), {0, 0, 0, 0},
       {1, 0, 0, 0}},
      {"rounds to nearest", one_pixel({255, 0, 100, 1}), {0, 255, 0, 0}, {0, 254, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes frame(c.frame_bgra.begin(), c.frame_bgra.end());
    c.image.composite(frame, 4, 1, 1, 0, 0);
    EXPECT_EQ(frame, Bytes(c.expected_bgra.begin(), c.expected_bgra.end()));
  }
}

TEST(CursorImageComposite, MaskedColourXorOfBlackLeavesTheFrame) {
  const Bytes shape = {0, 0, 0, 0xFF};
  auto image = CursorImage::from_masked_color(1, 1, 4, shape, 0, 0);
  ASSERT_TRUE(image);
  Bytes frame = {10, 20, 30, 40};
  image->composite(frame, 4, 1, 1, 0, 0);
  EXPECT_EQ(frame, (Bytes{10, 20, 30, 40}));
}

// A w x h opaque image whose pixel (j, i) has R = j and G = i, for seeing which pixels landed.
CursorImage coordinate_image(std::uint32_t w, std::uint32_t h) {
  CursorImage image;
  image.width = w;
  image.height = h;
  image.xor_rgb.assign(std::size_t{w} * h, {0, 0, 0});
  for (std::uint32_t i = 0; i < h; ++i) {
    for (std::uint32_t j = 0; j < w; ++j) {
      image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(j),
                                           static_cast<std::uint8_t>(i), 0, 255});
    }
  }
  return image;
}

TEST(CursorImageComposite, NegativeOriginDrawsOnlyTheVisiblePart) {
  const CursorImage image = coordinate_image(8, 8);
  const std::uint32_t pitch = 10 * 4 + 8;  // padding after each region row stays untouched
  Bytes frame(pitch * 10, 0xAB);
  image.composite(frame, pitch, 10, 10, -5, -3);
  for (std::uint32_t row = 0; row < 10; ++row) {
    for (std::uint32_t column = 0; column < pitch / 4; ++column) {
      const std::uint8_t* px = &frame[row * pitch + column * 4];
      const bool covered = column < 3 && row < 5;  // image columns 5..7, rows 3..7
      SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
      if (covered) {
        EXPECT_EQ(px[2], column + 5);  // R is the image column
        EXPECT_EQ(px[1], row + 3);     // G is the image row
        EXPECT_EQ(px[3], 0xAB);
      } else {
        EXPECT_EQ(px[0], 0xAB);
        EXPECT_EQ(px[1], 0xAB);
        EXPECT_EQ(px[2], 0xAB);
      }
    }
  }
}

TEST(CursorImageComposite, SkipsPixelsOutsideTheRegionOrBeyondTheFrame) {
  const CursorImage image = coordinate_image(4, 4);
  // Region 3 x 3 at pitch 12 with the image at (1, 1); the frame ends three bytes into row 2's
  // second pixel, so that pixel does not fit and must not be written.
  Bytes frame(12 * 2 + 7, 0xAB);
  image.composite(frame, 12, 3, 3, 1, 1);
  Bytes expected(frame.size(), 0xAB);
  // Row 1, columns 1 and 2: image pixels (0, 0) and (1, 0); column 3 is outside the region.
  for (std::uint8_t j = 0; j < 2; ++j) {
    const std::size_t at = 12 + (1 + j) * 4;
    expected[at + 0] = 0;  // B
    expected[at + 1] = 0;  // G: image row 0
    expected[at + 2] = j;  // R: image column
  }
  EXPECT_EQ(frame, expected);

  // Origins far outside the region never wrap around into it.
  Bytes small(16, 5);
  image.composite(small, 8, 2, 2, INT32_MIN, INT32_MAX);
  image.composite(small, 8, 2, 2, INT32_MAX, INT32_MIN);
  image.composite(small, 8, 2, 2, INT32_MIN, INT32_MIN);
  EXPECT_EQ(small, Bytes(16, 5));
}

}  // namespace
}  // namespace zelvane
