#include "win/capture/compat_capture.h"

#include <utility>

#include "win/capture/capture_rules.h"
#include "win/capture/gdi_handles.h"
#include "win/common/win_error.h"

namespace zelvane::win {

namespace {

class WinGdi final : public CompatGdi {
 public:
  GdiHandle screen_dc() override { return GetDC(nullptr); }
  GdiHandle create_memory_dc(GdiHandle screen) override {
    return CreateCompatibleDC(static_cast<HDC>(screen));
  }
  std::optional<DibSection> create_dib_section(GdiHandle screen, std::int32_t width,
                                               std::int32_t height) override {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP dib = CreateDIBSection(static_cast<HDC>(screen), &info, DIB_RGB_COLORS, &pixels,
                                   nullptr, 0);
    if (dib == nullptr || dib == HGDI_ERROR) return std::nullopt;
    return DibSection{dib, pixels};
  }
  GdiHandle select_object(GdiHandle dc, GdiHandle object) override {
    HGDIOBJ previous = SelectObject(static_cast<HDC>(dc), static_cast<HGDIOBJ>(object));
    return previous == HGDI_ERROR ? nullptr : previous;
  }
  void delete_object(GdiHandle object) override { DeleteObject(static_cast<HGDIOBJ>(object)); }
  void delete_dc(GdiHandle dc) override { DeleteDC(static_cast<HDC>(dc)); }
  void release_screen_dc(GdiHandle dc) override { ReleaseDC(nullptr, static_cast<HDC>(dc)); }
  Error last_error(std::string context) override {
    return last_win32_error(std::move(context));
  }
};

WinGdi& win_gdi() {
  static WinGdi gdi;
  return gdi;
}

}  // namespace

CompatCapture::CompatCapture(CompatCapture&& other) noexcept
    : x_(other.x_),
      y_(other.y_),
      width_(other.width_),
      height_(other.height_),
      objects_(std::exchange(other.objects_, CompatObjects{})) {}

CompatCapture& CompatCapture::operator=(CompatCapture&& other) noexcept {
  if (this != &other) {
    release();
    x_ = other.x_;
    y_ = other.y_;
    width_ = other.width_;
    height_ = other.height_;
    objects_ = std::exchange(other.objects_, CompatObjects{});
  }
  return *this;
}

Result<CompatCapture> CompatCapture::create(std::int32_t x, std::int32_t y, std::int32_t width,
                                            std::int32_t height) {
  if (!compat_size_ok(width, height)) return fail("Invalid compatible capture size");
  CompatCapture capture;
  capture.x_ = x;
  capture.y_ = y;
  capture.width_ = width;
  capture.height_ = height;
  if (auto made = create_compat_objects(capture.objects_, win_gdi(), width, height); !made) {
    return std::unexpected(std::move(made.error()));
  }
  return capture;
}

Status CompatCapture::grab(ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                           bool draw_pointer) {
  const HDC memory_dc = static_cast<HDC>(objects_.memory_dc);
  if (!BitBlt(memory_dc, 0, 0, width_, height_, static_cast<HDC>(objects_.screen_dc), x_, y_,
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
      DrawIconEx(memory_dc, cursor.ptScreenPos.x - x_ - hotspot.x,
                 cursor.ptScreenPos.y - y_ - hotspot.y, cursor.hCursor, 0, 0, 0, nullptr,
                 DI_NORMAL);
    }
  }

  // The DIB's pixels are read directly below; GDI may still be drawing into them.
  if (!GdiFlush()) return std::unexpected(last_win32_error("Flush compatible desktop capture"));

  context->UpdateSubresource(texture, 0, nullptr, objects_.pixels, static_cast<UINT>(width_) * 4, 0);
  return {};
}

void CompatCapture::release() { release_compat_objects(objects_, win_gdi()); }

}  // namespace zelvane::win
