/*
 * Performs a draw list on a GDI device context, one operation after another, so later operations
 * paint over earlier ones. Each operation type has its own small function, which creates the pen,
 * brush or font it needs and gives it up before returning. Pictures go through GDI+ and are
 * borrowed from the caller, who must have GDI+ started while they are drawn.
 */
#include "win/paint/gdi_renderer.h"

// gdiplus.h expects min/max and the COM types of a full windows.h.
#include <algorithm>
using std::max;
using std::min;
#include <objidl.h>
#include <gdiplus.h>

#include <string>
#include <type_traits>

#include "win/common/wide.h"

namespace zelvane::paint {
namespace {

// COLORREF stores red in the lowest byte, so the RGB macro does the packing.
COLORREF ref(Rgb c) { return RGB(c.r, c.g, c.b); }

RECT win_rect(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// Selects an object into the DC for one shape, then selects the previous one back and deletes
// the new one (stock objects are never deleted).
class Selected {
 public:
  // The previous object is remembered for the destructor. Pass owned as true for objects created
  // for this shape and false for stock objects.
  Selected(HDC dc, HGDIOBJ object, bool owned) : dc_(dc), object_(object), owned_(owned) {
    previous_ = SelectObject(dc, object);
  }
  ~Selected() {
    // Restoring comes first because a GDI object must not be deleted while it is selected into a
    // device context.
    SelectObject(dc_, previous_);
    if (owned_) DeleteObject(object_);
  }
  // A copy would restore and delete the same object a second time.
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ object_;
  HGDIOBJ previous_;
  bool owned_;
};

// The brush is handed directly to the Windows call and never selected, so no Selected is needed.
// The call is written with a leading :: because FillRect alone names the operation type here.
void fill_rect(HDC dc, const FillRect& op) {
  HBRUSH brush = CreateSolidBrush(ref(op.colour));
  const RECT r = win_rect(op.rect);
  ::FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void solid_round_rect(HDC dc, const SolidRoundRect& op) {
  Selected brush(dc, CreateSolidBrush(ref(op.colour)), true);
  Selected pen(dc, CreatePen(PS_SOLID, 1, ref(op.colour)), true);
  // The corner serves as both width and height of the ellipse: a 20 x 20 rectangle with corner 20
  // becomes a circle.
  RoundRect(dc, op.rect.left, op.rect.top, op.rect.right, op.rect.bottom, op.corner, op.corner);
}

void outline_round_rect(HDC dc, const OutlineRoundRect& op) {
  // RoundRect fills with whatever brush is selected, so the hollow stock brush is what keeps the
  // inside untouched.
  Selected brush(dc, GetStockObject(NULL_BRUSH), false);
  Selected pen(dc, CreatePen(PS_SOLID, 1, ref(op.colour)), true);
  RoundRect(dc, op.rect.left, op.rect.top, op.rect.right, op.rect.bottom, op.corner, op.corner);
}

void outline_ellipse(HDC dc, const OutlineEllipse& op) {
  Selected brush(dc, GetStockObject(NULL_BRUSH), false);
  Selected pen(dc, CreatePen(PS_SOLID, op.pen_width, ref(op.colour)), true);
  Ellipse(dc, op.rect.left, op.rect.top, op.rect.right, op.rect.bottom);
}

void line(HDC dc, const Line& op) {
  Selected pen(dc, CreatePen(PS_SOLID, op.pen_width, ref(op.colour)), true);
  // LineTo starts at the device context's current position, which has to be set first.
  MoveToEx(dc, op.from.x, op.from.y, nullptr);
  LineTo(dc, op.to.x, op.to.y);
}

void picture(HDC dc, const Picture& op, const GdiPictures& pictures) {
  Gdiplus::GpImage* image = op.picture == PictureId::banner ? pictures.banner : pictures.qr;
  // A picture that is not loaded leaves its area as earlier operations painted it.
  if (image == nullptr) return;
  Gdiplus::GpGraphics* graphics = nullptr;
  if (Gdiplus::DllExports::GdipCreateFromHDC(dc, &graphics) != Gdiplus::Ok) return;
  // GDI+ takes width and height instead of right and bottom: left 10 and right 110 give 100.
  Gdiplus::DllExports::GdipDrawImageRectI(graphics, image, op.rect.left, op.rect.top, op.rect.right - op.rect.left,
                                          op.rect.bottom - op.rect.top);
  Gdiplus::DllExports::GdipDeleteGraphics(graphics);
}

void focus_rect(HDC dc, const FocusRect& op) {
  const RECT r = win_rect(op.rect);
  // Drawn by XOR, so drawing the same rectangle a second time removes it.
  DrawFocusRect(dc, &r);
}

}  // namespace

void draw_text(HDC dc, const Text& op) {
  Selected font(dc,
                CreateFontW(-op.size, 0, 0, 0, op.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI"),
                true);
  // Keeps the background behind the letters. This mode and the text colour stay set in the device
  // context afterwards.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ref(op.colour));
  const std::wstring wide = win::wide_from_utf8(op.text);
  RECT r = win_rect(op.rect);
  // DT_NOPREFIX: an ampersand ("Privacy & support", a receiver's name) is text, not the mark of
  // an underlined access key that would swallow it.
  UINT format = DT_NOPREFIX |
                (op.wrap ? (DT_WORDBREAK | DT_END_ELLIPSIS) : (DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS));
  if (op.centred) format |= DT_CENTER;
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, format);
}

void render(HDC dc, const DrawList& list, const GdiPictures& pictures) {
  for (const DrawOp& op : list) {
    std::visit(
        [&](const auto& o) {
          using T = std::decay_t<decltype(o)>;
          // The last branch takes what remains, FocusRect. A type newly added to DrawOp lands
          // there too and fails to compile unless it converts to FocusRect, so give it a branch of
          // its own.
          if constexpr (std::is_same_v<T, FillRect>) fill_rect(dc, o);
          else if constexpr (std::is_same_v<T, SolidRoundRect>) solid_round_rect(dc, o);
          else if constexpr (std::is_same_v<T, OutlineRoundRect>) outline_round_rect(dc, o);
          else if constexpr (std::is_same_v<T, OutlineEllipse>) outline_ellipse(dc, o);
          else if constexpr (std::is_same_v<T, Line>) line(dc, o);
          else if constexpr (std::is_same_v<T, Text>) draw_text(dc, o);
          else if constexpr (std::is_same_v<T, Picture>) picture(dc, o, pictures);
          else focus_rect(dc, o);
        },
        op);
  }
}

}  // namespace zelvane::paint
