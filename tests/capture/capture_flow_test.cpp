#include "win/capture/capture_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "capture/fake_capture_steps.h"

namespace zelvane {
namespace {

using Strings = std::vector<std::string>;

constexpr std::uint32_t kOutputWidth = 1280;
constexpr std::uint32_t kOutputHeight = 1024;

const char* const kNoScreenDc = "Could not access desktop capture context";
const char* const kNoVideoDevice = "D3D11 video device: code (0x80004002)";

std::string code_text(std::uint32_t code) {
  char text[32];
  std::snprintf(text, sizeof text, "code (0x%08X)", code);
  return text;
}

TEST(CaptureOpen, OrderBackendAndErrorOfEachWay) {
  struct Case {
    const char* name;
    bool first;
    std::optional<std::uint32_t> duplicate_code;  // DuplicateOutput fails with it
    bool compatible_fails;
    bool device_fails;
    Strings calls;
    std::optional<CaptureBackend> backend;
    std::string error;
  };
  const std::string fallback_failed = std::string(kCompatibleFallbackContext) + ": " + kNoScreenDc;
  const Case cases[] = {
      {"first: duplication", true, {}, false, false,
       {"device", "duplicate", "setup 1920x1080 r1"}, CaptureBackend::Duplication, ""},
      {"second: GDI capture, made before the device", false, {}, false, false,
       {"compatible", "device", "setup 1280x1024 r1"}, CaptureBackend::Compatible, ""},
      // Both broken: the GDI capture's own text, unwrapped, and no device is tried.
      {"second: GDI and device failing", false, {}, true, true, {"compatible"}, {}, kNoScreenDc},
      {"second: device failing", false, {}, false, true, {"compatible", "device"}, {},
       kNoVideoDevice},
      {"first: device failing", true, {}, true, true, {"device"}, {}, kNoVideoDevice},
      {"first: not currently available", true, 0x887A0022u, false, false,
       {"device", "duplicate", "compatible", "setup 1280x1024 r1"}, CaptureBackend::Compatible,
       ""},
      {"first: invalid argument", true, 0x80070057u, false, false,
       {"device", "duplicate", "compatible", "setup 1280x1024 r1"}, CaptureBackend::Compatible,
       ""},
      {"first: unsupported from this adapter", true, 0x887A0004u, false, false,
       {"device", "duplicate", "compatible", "setup 1280x1024 r1"}, CaptureBackend::Compatible,
       ""},
      {"first: fallback without GDI capture", true, 0x887A0004u, true, false,
       {"device", "duplicate", "compatible"}, {}, fallback_failed},
      {"first: fallback without GDI capture (busy)", true, 0x887A0022u, true, false,
       {"device", "duplicate", "compatible"}, {}, fallback_failed},
      // The secure desktop: falling back would keep the session on GDI capture after it.
      {"first: access denied", true, 0x80070005u, false, false, {"device", "duplicate"}, {},
       "DuplicateOutput: " + code_text(0x80070005u)},
      {"first: not implemented", true, 0x80004001u, false, false, {"device", "duplicate"}, {},
       "DuplicateOutput: " + code_text(0x80004001u)},
      {"first: device removed", true, 0x887A0005u, false, false, {"device", "duplicate"}, {},
       "DuplicateOutput: " + code_text(0x887A0005u)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DuplicationState state;
    FakeCaptureSteps steps;
    if (c.duplicate_code) {
      steps.duplicate_results.push_back(static_cast<std::int32_t>(*c.duplicate_code));
    }
    if (c.compatible_fails) steps.compatible_error = Error(kNoScreenDc);
    if (c.device_fails) {
      steps.device_error = Error("D3D11 video device", Error("code (0x80004002)"));
    }
    auto opened = open_capture(state, steps, c.first, kOutputWidth, kOutputHeight);
    EXPECT_EQ(steps.calls, c.calls);
    // A row whose outcome is the wrong kind says so and leaves the rest to the next row.
    if (c.backend) {
      if (!opened) {
        ADD_FAILURE() << "expected an open capture, got: " << opened.error().chain_text();
        continue;
      }
      EXPECT_EQ(*opened, *c.backend);
      EXPECT_TRUE(state.has_processor);
    } else {
      if (opened) {
        ADD_FAILURE() << "expected an error, got backend " << static_cast<int>(*opened);
        continue;
      }
      EXPECT_EQ(opened.error().chain_text(), c.error);
    }
    if (opened && *opened == CaptureBackend::Compatible) {
      EXPECT_EQ(state.desktop_width, kOutputWidth);
      EXPECT_EQ(state.desktop_height, kOutputHeight);
      EXPECT_EQ(state.rotation, 1u);
      EXPECT_FALSE(state.duplication_open);
    }
  }
}

TEST(CaptureOpen, ARefusedProcessorFallsBackOnItsCodeAndDropsTheDuplication) {
  DuplicationState state;
  FakeCaptureSteps steps;
  steps.mode = {1920, 1080, 2};
  steps.setup_results.push_back(std::unexpected(
      HrFailure{Error(code_text(0x80070057u)), static_cast<std::int32_t>(0x80070057u)}));
  auto opened = open_capture(state, steps, true, kOutputWidth, kOutputHeight);
  ASSERT_TRUE(opened) << opened.error().chain_text();
  EXPECT_EQ(*opened, CaptureBackend::Compatible);
  EXPECT_EQ(steps.calls, (Strings{"device", "duplicate", "setup 1920x1080 r2",
                                  "release duplication", "compatible", "setup 1280x1024 r1"}));
  EXPECT_EQ(state.rotation, 1u);

  // Any other code of the processor ends the open with its own text.
  DuplicationState other_state;
  FakeCaptureSteps other;
  other.setup_results.push_back(std::unexpected(
      HrFailure{Error("video processor", Error(code_text(0x8007000Eu))),
                static_cast<std::int32_t>(0x8007000Eu)}));
  auto failed = open_capture(other_state, other, true, kOutputWidth, kOutputHeight);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain_text(), "video processor: " + code_text(0x8007000Eu));
}

TEST(CaptureRelease, GivesTheOutputBackOnlyAfterTheObjects) {
  auto registry = std::make_shared<CaptureRegistry>();
  auto lease = registry->acquire("k");
  ASSERT_TRUE(lease);
  DuplicationState state;
  FakeCaptureSteps steps;
  ASSERT_TRUE(open_capture(state, steps, lease->first(), kOutputWidth, kOutputHeight));
  steps.frames.push_back(desktop_frame());
  ASSERT_EQ(capture_duplicated_frame(state, steps, 0, false).value(), Captured::frame);
  steps.calls.clear();
  std::uint64_t count_while_releasing = 0;
  steps.on_release_objects = [&] { count_while_releasing = registry->count("k"); };
  release_capture(state, steps, *lease);
  EXPECT_EQ(steps.calls, (Strings{"release objects"}));
  EXPECT_EQ(count_while_releasing, 1u);
  EXPECT_EQ(registry->count("k"), 0u);
  EXPECT_FALSE(state.has_frame || state.has_processor || state.duplication_open);
  // The next capture of the output is the first again and may duplicate it.
  auto next = registry->acquire("k");
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->first());
}

}  // namespace
}  // namespace zelvane
