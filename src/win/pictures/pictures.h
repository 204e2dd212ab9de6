// The two pictures the sender carries, as PNG bytes: the logo banner (1300 x 460) drawn in the
// main window's corner, and the QR picture (390 x 390) of the download page on the install page.
// Both are drawn at build time by make_pictures.py; nothing else is needed to make them.
#pragma once

#include <cstdint>
#include <span>

namespace zelvane::pictures {

std::span<const std::uint8_t> banner_png();
std::span<const std::uint8_t> qr_png();

}  // namespace zelvane::pictures
