// Owners for the GDI objects of screen capture, one traits type per release function: a screen DC
// from GetDC goes back with ReleaseDC, a DC of our own making with DeleteDC, a bitmap with
// DeleteObject. Mixing them up leaks or frees someone else's object, and the types keep them apart.
#pragma once

#include <windows.h>

#include "win/common/scoped_handle.h"

namespace zelvane::win {

struct ScreenDcTraits {
  using Handle = HDC;
  static Handle null() { return nullptr; }
  static bool is_valid(Handle h) { return h != nullptr; }
  static void close(Handle h) { ReleaseDC(nullptr, h); }
};
using ScopedScreenDc = ScopedHandle<ScreenDcTraits>;

struct MemoryDcTraits {
  using Handle = HDC;
  static Handle null() { return nullptr; }
  static bool is_valid(Handle h) { return h != nullptr; }
  static void close(Handle h) { DeleteDC(h); }
};
using ScopedMemoryDc = ScopedHandle<MemoryDcTraits>;

struct GdiObjectTraits {
  using Handle = HGDIOBJ;
  static Handle null() { return nullptr; }
  static bool is_valid(Handle h) { return h != nullptr && h != HGDI_ERROR; }
  static void close(Handle h) { DeleteObject(h); }
};
using ScopedGdiObject = ScopedHandle<GdiObjectTraits>;

// Only for icons and cursors this process made itself: the shared cursor that GetCursorInfo
// reports belongs to the system and must never be destroyed.
struct IconTraits {
  using Handle = HICON;
  static Handle null() { return nullptr; }
  static bool is_valid(Handle h) { return h != nullptr; }
  static void close(Handle h) { DestroyIcon(h); }
};
using ScopedIcon = ScopedHandle<IconTraits>;

}  // namespace zelvane::win
