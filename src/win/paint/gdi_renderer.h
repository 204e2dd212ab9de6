// Performs a draw list on a device context with GDI, GDI+ only for the two pictures. Every
// object made for one operation is selected out and deleted right after it; background mode and
// text colour are left as the last text set them. UI thread only.
#pragma once

#include <windows.h>

#include "win/paint/draw_list.h"

namespace Gdiplus {
class GpImage;
}

namespace zelvane::paint {

// The loaded pictures; a missing one is not drawn.
struct GdiPictures {
  Gdiplus::GpImage* banner = nullptr;
  Gdiplus::GpImage* qr = nullptr;
};

void render(HDC dc, const DrawList& list, const GdiPictures& pictures);

// The one text routine: its own Segoe UI font of height -size, transparent background.
void draw_text(HDC dc, const Text& text);

}  // namespace zelvane::paint
