// CaptureSteps scripted: the duplication answers of FakeDuplicationSteps, plus the GDI capture and
// the device, each failing with a given error, all recorded in the one call list.
#pragma once

#include <functional>
#include <optional>

#include "capture/fake_duplication_steps.h"
#include "win/capture/capture_flow.h"

namespace zelvane {

class FakeCaptureSteps : public ScriptedDuplicationSteps<CaptureSteps> {
 public:
  std::optional<Error> compatible_error;
  std::optional<Error> device_error;
  std::function<void()> on_release_objects;

  Status create_compatible() override {
    calls.push_back("compatible");
    if (compatible_error) return std::unexpected(*compatible_error);
    return {};
  }
  Status create_device() override {
    calls.push_back("device");
    if (device_error) return std::unexpected(*device_error);
    return {};
  }
  void release_objects() override {
    calls.push_back("release objects");
    if (on_release_objects) on_release_objects();
  }
};

}  // namespace zelvane
