#include "session/session.h"

namespace zelvane {

Result<std::unique_ptr<VideoSource>> open_video_source(bool) {
  return fail("The desktop video source needs Windows");
}

}  // namespace zelvane
