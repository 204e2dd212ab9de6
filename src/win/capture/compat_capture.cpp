#include "win/capture/compat_capture.h"

#include <utility>

#include "win/capture/capture_rules.h"
#include "win/common/win_error.h"

namespace zelvane::win {

CompatCapture::CompatCapture(CompatCapture&& other) noexcept
    : x_(other.x_),
      y_(other.y_),
      width_(other.width_),
      height_(other.height_),
      screen_dc_(std::move(other.screen_dc_)),
      memory_dc_(std::move(other.memory_dc_)),
      dib_(std::move(other.dib_)),
      previous_bitmap_(std::exchange(other.previous_bitmap_, nullptr)),
      pixels_(std::exchange(other.pixels_, nullptr)) {}

CompatCapture& CompatCapture::operator=(CompatCapture&& other) noexcept {
  if (this != &other) {
    release();
    x_ = other.x_;
    y_ = other.y_;
    width_ = other.width_;
    height_ = other.height_;
    screen_dc_ = std::move(other.screen_dc_);
    memory_dc_ = std::move(other.memory_dc_);
    dib_ = std::move(other.dib_);
    previous_bitmap_ = std::exchange(other.previous_bitmap_, nullptr);
    pixels_ = std::exchange(other.pixels_, nullptr);
  }
  return *this;
}

Result<CompatCapture> CompatCapture::create(std::int32_t x, std::int32_t y, std::int32_t width,
                                            std::int32_t height) {
  if (!compat_size_ok(width, height)) return fail("Invalid compatible capture size");
  // Every early return below runs the destructor, which gives back what exists in release order.
  CompatCapture capture;
  capture.x_ = x;
  capture.y_ = y;
  capture.width_ = width;
  capture.height_ = height;

  capture.screen_dc_.reset(GetDC(nullptr));
  if (!capture.screen_dc_) return fail("Could not access desktop capture context");
  capture.memory_dc_.reset(CreateCompatibleDC(capture.screen_dc_.get()));
  if (!capture.memory_dc_) return fail("Could not create compatible capture context");

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP dib =
      CreateDIBSection(capture.screen_dc_.get(), &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (dib == nullptr || dib == HGDI_ERROR) {
    return std::unexpected(last_win32_error("Create compatible capture bitmap"));
  }
  capture.dib_.reset(dib);

  HGDIOBJ previous = SelectObject(capture.memory_dc_.get(), dib);
  if (previous == nullptr || previous == HGDI_ERROR || pixels == nullptr) {
    return fail("Could not select compatible capture bitmap");
  }
  capture.previous_bitmap_ = previous;
  capture.pixels_ = pixels;
  return capture;
}

Status CompatCapture::grab(ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                           bool draw_pointer) {
  if (!BitBlt(memory_dc_.get(), 0, 0, width_, height_, screen_dc_.get(), x_, y_,
              SRCCOPY | CAPTUREBLT)) {
    return std::unexpected(last_win32_error("Compatible desktop capture"));
  }

  if (draw_pointer) {
    CURSORINFO cursor{};
    cursor.cbSize = sizeof cursor;
    // Flags 0 (hidden) or CURSOR_SUPPRESSED (touch or pen input) mean nothing is on the screen.
    if (GetCursorInfo(&cursor) && cursor.flags == CURSOR_SHOWING) {
      POINT hotspot{0, 0};
      ICONINFO icon{};
      if (GetIconInfo(cursor.hCursor, &icon)) {
        hotspot = {static_cast<LONG>(icon.xHotspot), static_cast<LONG>(icon.yHotspot)};
        // GetIconInfo hands over copies of the cursor's two bitmaps; only the hot spot is wanted.
        ScopedGdiObject mask(icon.hbmMask);
        ScopedGdiObject color(icon.hbmColor);
      }
      DrawIconEx(memory_dc_.get(), cursor.ptScreenPos.x - x_ - hotspot.x,
                 cursor.ptScreenPos.y - y_ - hotspot.y, cursor.hCursor, 0, 0, 0, nullptr,
                 DI_NORMAL);
    }
  }

  // The DIB's pixels are read directly below; GDI may still be drawing into them.
  if (!GdiFlush()) return std::unexpected(last_win32_error("Flush compatible desktop capture"));

  context->UpdateSubresource(texture, 0, nullptr, pixels_, static_cast<UINT>(width_) * 4, 0);
  return {};
}

void CompatCapture::release() {
  if (memory_dc_ && previous_bitmap_ != nullptr && previous_bitmap_ != HGDI_ERROR) {
    SelectObject(memory_dc_.get(), previous_bitmap_);
  }
  previous_bitmap_ = nullptr;
  pixels_ = nullptr;
  dib_.reset();
  memory_dc_.reset();
  screen_dc_.reset();
}

}  // namespace zelvane::win
