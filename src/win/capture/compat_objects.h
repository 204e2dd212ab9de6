// The GDI objects of one GDI capture, in the order they are made and given back, written over an
// interface of the GDI calls so that every way a call can fail is tested without Windows.
// compat_capture.cpp implements the calls with GetDC, CreateCompatibleDC, CreateDIBSection,
// SelectObject, DeleteObject, DeleteDC and ReleaseDC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/error.h"

namespace zelvane {

// An HDC, HBITMAP or HGDIOBJ; null when absent.
using GdiHandle = void*;

struct DibSection {
  GdiHandle bitmap = nullptr;
  void* pixels = nullptr;  // may be null even for a bitmap
};

class CompatGdi {
 public:
  virtual ~CompatGdi() = default;
  // GetDC of the whole screen; null on failure.
  virtual GdiHandle screen_dc() = 0;
  // CreateCompatibleDC; null on failure.
  virtual GdiHandle create_memory_dc(GdiHandle screen_dc) = 0;
  // A top-down 32-bit DIB section; nothing when the call gave no valid handle.
  virtual std::optional<DibSection> create_dib_section(GdiHandle screen_dc, std::int32_t width,
                                                       std::int32_t height) = 0;
  // SelectObject: the object that was selected before, or null when the call failed (null or
  // HGDI_ERROR).
  virtual GdiHandle select_object(GdiHandle dc, GdiHandle object) = 0;
  virtual void delete_object(GdiHandle object) = 0;
  virtual void delete_dc(GdiHandle dc) = 0;
  virtual void release_screen_dc(GdiHandle dc) = 0;
  // The Windows error of the failed call just made, under context.
  virtual Error last_error(std::string context) = 0;
};

struct CompatObjects {
  GdiHandle screen_dc = nullptr;
  GdiHandle memory_dc = nullptr;
  GdiHandle dib = nullptr;
  // What the memory DC held before the DIB went in; selected back before the DIB is deleted,
  // because a bitmap still selected into a DC cannot be deleted and would leak.
  GdiHandle previous = nullptr;
  void* pixels = nullptr;
};

// Makes the objects for a width x height capture (the size already checked). On failure what was
// made is given back with release_compat_objects and objects is left empty.
Status create_compat_objects(CompatObjects& objects, CompatGdi& gdi, std::int32_t width,
                             std::int32_t height);

// Selects the previous bitmap back, then deletes the DIB and the memory DC and releases the
// screen DC; missing objects are skipped. Leaves objects empty.
void release_compat_objects(CompatObjects& objects, CompatGdi& gdi);

}  // namespace zelvane
