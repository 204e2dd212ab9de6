// The Windows definition of the platform factory declared in session/session.h.
#include "session/session.h"
#include "win/mod/desktop_source.h"

namespace zelvane {

Result<std::unique_ptr<VideoSource>> open_video_source(bool extend) {
  auto source = open_desktop_source(extend);
  if (!source) return std::unexpected(std::move(source.error()));
  return std::unique_ptr<VideoSource>(std::move(*source));
}

}  // namespace zelvane
