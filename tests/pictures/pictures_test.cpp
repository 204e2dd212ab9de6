#include "win/pictures/pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace zelvane::pictures {
namespace {

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) {
    c ^= byte;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

struct Chunk {
  std::string type;
  std::span<const std::uint8_t> data;
};

// Walks the chunks, checking every length against the file and every CRC.
std::vector<Chunk> chunks(std::span<const std::uint8_t> png) {
  static constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_GE(png.size(), kSignature.size());
  EXPECT_EQ(std::memcmp(png.data(), kSignature.data(), kSignature.size()), 0);
  std::vector<Chunk> out;
  std::size_t at = kSignature.size();
  while (at + 12 <= png.size()) {
    const std::uint32_t length = be32(png, at);
    if (length > png.size() - at - 12) {
      ADD_FAILURE() << "chunk runs past the end";
      break;
    }
    const auto typed = png.subspan(at + 4, 4 + length);
    EXPECT_EQ(crc32(typed), be32(png, at + 8 + length)) << "CRC of chunk at " << at;
    out.push_back({std::string(typed.begin(), typed.begin() + 4), png.subspan(at + 8, length)});
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size()) << "bytes after the last chunk";
  return out;
}

TEST(Pictures, WellFormedRgbaPngsOfTheirSizes) {
  struct Case {
    const char* name;
    std::span<const std::uint8_t> png;
    std::uint32_t width;
    std::uint32_t height;
  };
  const Case cases[] = {{"banner", banner_png(), 1300, 460}, {"qr", qr_png(), 390, 390}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Chunk> list = chunks(c.png);
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list.front().type, "IHDR");
    EXPECT_EQ(list.back().type, "IEND");
    ASSERT_EQ(list.front().data.size(), 13u);
    const auto ihdr = list.front().data;
    EXPECT_EQ(be32(ihdr, 0), c.width);
    EXPECT_EQ(be32(ihdr, 4), c.height);
    EXPECT_EQ(ihdr[8], 8);   // bits per channel
    EXPECT_EQ(ihdr[9], 6);   // RGBA
    EXPECT_EQ(ihdr[12], 0);  // not interlaced
    bool has_data = false;
    for (const Chunk& chunk : list) has_data = has_data || chunk.type == "IDAT";
    EXPECT_TRUE(has_data);
  }
}

}  // namespace
}  // namespace zelvane::pictures
