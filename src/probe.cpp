#include "entry.h"

namespace zelvane {

Status run_probe(const std::vector<std::string>&) {
  return fail("The streaming session is not available in this build");
}

}  // namespace zelvane
