// GDI capture, the slow path for an output that desktop duplication cannot serve (a second
// capture of the same output in this process, or an output duplication refuses): BitBlt of the
// output's screen rectangle into a DIB section, the current pointer drawn over it with
// DrawIconEx, and one upload into a Direct3D 11 texture. Runs on the capturing session's thread.
#pragma once

#include <windows.h>

#include <d3d11.h>

#include <cstdint>

#include "util/error.h"
#include "win/capture/compat_objects.h"

namespace zelvane::win {

class CompatCapture {
 public:
  CompatCapture() = default;
  CompatCapture(CompatCapture&& other) noexcept;
  CompatCapture& operator=(CompatCapture&& other) noexcept;
  CompatCapture(const CompatCapture&) = delete;
  CompatCapture& operator=(const CompatCapture&) = delete;
  ~CompatCapture() { release(); }

  // x, y, width, height: the output's desktop rectangle.
  static Result<CompatCapture> create(std::int32_t x, std::int32_t y, std::int32_t width,
                                      std::int32_t height);

  // texture: width x height, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, on the device of
  // context. The whole texture is written from the DIB, so a larger one would be read past the
  // DIB's end; the caller makes it from this capture's own size.
  Status grab(ID3D11DeviceContext* context, ID3D11Texture2D* texture, bool draw_pointer);

  void release();

  bool is_open() const { return objects_.pixels != nullptr; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }

 private:
  std::int32_t x_ = 0;
  std::int32_t y_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  CompatObjects objects_;
};

}  // namespace zelvane::win
