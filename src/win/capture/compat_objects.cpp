#include "win/capture/compat_objects.h"

namespace zelvane {

Status create_compat_objects(CompatObjects& objects, CompatGdi& gdi, std::int32_t width,
                             std::int32_t height) {
  const auto failed = [&](Error error) -> Status {
    release_compat_objects(objects, gdi);
    return std::unexpected(std::move(error));
  };
  objects.screen_dc = gdi.screen_dc();
  if (objects.screen_dc == nullptr) return failed(Error("Could not access desktop capture context"));
  objects.memory_dc = gdi.create_memory_dc(objects.screen_dc);
  if (objects.memory_dc == nullptr) {
    return failed(Error("Could not create compatible capture context"));
  }
  auto dib = gdi.create_dib_section(objects.screen_dc, width, height);
  if (!dib) return failed(gdi.last_error("Create compatible capture bitmap"));
  objects.dib = dib->bitmap;
  // Kept the moment it is selected: from here on the DIB can only be deleted once it is out of
  // the DC again, whatever fails next.
  objects.previous = gdi.select_object(objects.memory_dc, objects.dib);
  if (objects.previous == nullptr || dib->pixels == nullptr) {
    return failed(Error("Could not select compatible capture bitmap"));
  }
  objects.pixels = dib->pixels;
  return {};
}

void release_compat_objects(CompatObjects& objects, CompatGdi& gdi) {
  if (objects.memory_dc != nullptr && objects.previous != nullptr) {
    gdi.select_object(objects.memory_dc, objects.previous);
  }
  if (objects.dib != nullptr) gdi.delete_object(objects.dib);
  if (objects.memory_dc != nullptr) gdi.delete_dc(objects.memory_dc);
  if (objects.screen_dc != nullptr) gdi.release_screen_dc(objects.screen_dc);
  objects = CompatObjects{};
}

}  // namespace zelvane
