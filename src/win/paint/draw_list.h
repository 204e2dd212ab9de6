// What the windows paint, as plain data. Painting is computed as a list of draw operations in
// device pixels (pure, tested natively) and a thin GDI layer (gdi_renderer.h) performs them in
// order. Every size the windows use is given in DIP, pixels at 96 DPI; dip() converts.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zelvane::paint {

// A DIP value at a DPI: v * dpi / 96 in signed 32-bit integers, truncated toward zero.
constexpr std::int32_t dip(std::int32_t v, std::uint32_t dpi) {
  return v * static_cast<std::int32_t>(dpi) / 96;
}

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const Rect&) const = default;
};

// Each coordinate of a DIP rectangle is converted on its own.
constexpr Rect dip_rect(Rect r, std::uint32_t dpi) {
  return {dip(r.left, dpi), dip(r.top, dpi), dip(r.right, dpi), dip(r.bottom, dpi)};
}
// A rectangle given as x, y, width and height in DIP: each of the four is converted on its own.
constexpr Rect dip_box(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t dpi) {
  return {dip(x, dpi), dip(y, dpi), dip(x, dpi) + dip(w, dpi), dip(y, dpi) + dip(h, dpi)};
}

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

namespace colour {
inline constexpr Rgb kText{23, 36, 60};
inline constexpr Rgb kMuted{86, 100, 123};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kDivider{225, 229, 236};
inline constexpr Rgb kPanel{247, 248, 251};
inline constexpr Rgb kAccent{36, 99, 255};
inline constexpr Rgb kLightAccent{239, 244, 255};
inline constexpr Rgb kCard{250, 251, 253};
inline constexpr Rgb kCardBorder{226, 230, 237};
inline constexpr Rgb kBoxBorder{151, 163, 183};
inline constexpr Rgb kDisabled{233, 236, 242};
inline constexpr Rgb kDangerFill{255, 248, 248};
inline constexpr Rgb kDangerText{190, 32, 32};
inline constexpr Rgb kDangerBorder{210, 40, 40};
inline constexpr Rgb kConnected{48, 126, 29};
inline constexpr Rgb kConnecting{161, 103, 0};
}  // namespace colour

// FillRect with a solid brush.
struct FillRect {
  Rect rect;
  Rgb colour;
  bool operator==(const FillRect&) const = default;
};

// A rounded rectangle (or, with a corner as large as the shape, a circle) filled with a brush and
// edged with a one-pixel pen of the same colour.
struct SolidRoundRect {
  Rect rect;
  std::int32_t corner = 0;  // width and height of the corner ellipse, pixels
  Rgb colour;
  bool operator==(const SolidRoundRect&) const = default;
};

// Only the one-pixel edge of a rounded rectangle (the stock NULL_BRUSH inside).
struct OutlineRoundRect {
  Rect rect;
  std::int32_t corner = 0;
  Rgb colour;
  bool operator==(const OutlineRoundRect&) const = default;
};

// The strokes of the two icon buttons: an unfilled ellipse and a line, with a wider pen.
struct OutlineEllipse {
  Rect rect;
  std::int32_t pen_width = 1;
  Rgb colour;
  bool operator==(const OutlineEllipse&) const = default;
};

struct Line {
  Point from;
  Point to;
  std::int32_t pen_width = 1;
  Rgb colour;
  bool operator==(const Line&) const = default;
};

// One text in its own Segoe UI font of the given character height (pixels). A single line,
// vertically centred and cut with an ellipsis; or, with wrap, broken at words from the top.
struct Text {
  std::string text;  // UTF-8
  Rect rect;
  std::int32_t size = 0;
  bool bold = false;
  Rgb colour;
  bool centred = false;
  bool wrap = false;
  bool operator==(const Text&) const = default;
};

enum class PictureId { banner, qr };

// One of the two carried pictures, scaled into the rectangle; skipped when it is not loaded.
struct Picture {
  PictureId picture = PictureId::banner;
  Rect rect;
  bool operator==(const Picture&) const = default;
};

struct FocusRect {
  Rect rect;
  bool operator==(const FocusRect&) const = default;
};

using DrawOp = std::variant<FillRect, SolidRoundRect, OutlineRoundRect, OutlineEllipse, Line, Text, Picture, FocusRect>;
using DrawList = std::vector<DrawOp>;

}  // namespace zelvane::paint
