#include <gtest/gtest.h>

#include "monitors/fake_display_settings.h"
#include "win/monitors/display_rules.h"

namespace zelvane::win {
namespace {

const char* const kPrimary = "\\\\.\\DISPLAY1";
const char* const kVirtual = "\\\\.\\DISPLAY5";
const char* const kVirtual2 = "\\\\.\\DISPLAY6";

AdapterEntry physical(std::string name) {
  return {std::move(name), "PCI\\VEN_10DE&DEV_2484", true, "Generic PnP Monitor",
          "\\\\?\\DISPLAY#DEL41B4#5&1&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"};
}
AdapterEntry virtual_by_id(std::string name, bool attached) {
  return {std::move(name), "Root\\ZelvaneVdd\\0000", attached, "", ""};
}

// A desktop with one 1920 x 1080 primary and a detached virtual adapter at index 1.
FakeDisplaySettings one_primary_and_detached_virtual() {
  FakeDisplaySettings s;
  s.outputs = {{kPrimary, {0, 0, 1920, 1080}}};
  s.adapters = {physical(kPrimary), virtual_by_id(kVirtual, false)};
  s.modes[kVirtual] = {{800, 600, 30}, {1920, 1080, 60}};
  return s;
}

TEST(EnableVirtualDisplay, NoUsableVirtualAdapterIsNotYetEnumerated) {
  const std::string expected(kNotEnumeratedMessage);
  {
    FakeDisplaySettings s;  // no adapters at all
    EXPECT_EQ(enable_virtual_display(s, {}).error().chain_text(), expected);
  }
  {
    FakeDisplaySettings s = one_primary_and_detached_virtual();
    EXPECT_EQ(enable_virtual_display(s, {kVirtual}).error().chain_text(), expected);
    EXPECT_TRUE(s.applied.empty());
  }
  {
    // EnumDisplayDevicesW failing ends the search even if a virtual adapter would follow.
    FakeDisplaySettings s;
    s.adapters = {physical(kPrimary)};
    EXPECT_FALSE(enable_virtual_display(s, {}).has_value());
  }
  {
    // Only indices 0..63 are examined.
    FakeDisplaySettings s;
    for (int i = 0; i < 64; ++i) s.adapters.push_back(physical("\\\\.\\DISPLAY" + std::to_string(i + 1)));
    s.adapters.push_back(virtual_by_id("\\\\.\\DISPLAY65", false));
    s.modes["\\\\.\\DISPLAY65"] = {{1920, 1080, 60}};
    EXPECT_EQ(enable_virtual_display(s, {}).error().chain_text(), expected);
    EXPECT_EQ(s.adapters_read, 64u);
  }
}

TEST(EnableVirtualDisplay, RecognisesTheAdapterByDeviceIdOrByItsMonitor) {
  const struct {
    const char* name;
    AdapterEntry adapter;
    bool is_virtual;
  } cases[] = {
      {"device id marker, any case", {kVirtual, "root\\zelvanevdd\\0000", false, "", ""}, true},
      {"monitor name", {kVirtual, "ROOT\\DISPLAY\\0001", false, " VDD by WBZ ", ""}, true},
      {"monitor interface path", {kVirtual, "ROOT\\DISPLAY\\0001", false, "Generic", "\\\\?\\DISPLAY#WBZ1337#1&2"}, true},
      {"ordinary adapter", physical(kVirtual), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_virtual_adapter(c.adapter), c.is_virtual) << c.name;
  }
}

TEST(EnableVirtualDisplay, TheSkipSetMovesOnToTheNextVirtualAdapter) {
  FakeDisplaySettings s = one_primary_and_detached_virtual();
  s.adapters.push_back(virtual_by_id(kVirtual2, false));
  s.modes[kVirtual2] = {{1920, 1080, 60}};
  Result<std::string> name = enable_virtual_display(s, {kVirtual});
  ASSERT_TRUE(name.has_value()) << name.error().chain_text();
  EXPECT_EQ(*name, kVirtual2);
  ASSERT_EQ(s.applied.size(), 1u);
  EXPECT_EQ(s.applied[0].device, kVirtual2);
}

TEST(EnableVirtualDisplay, ADetachedOutputIsAttachedAtTheRightEdge) {
  const struct {
    const char* name;
    std::vector<DisplayMode> modes;
    std::uint32_t expected_index;
  } cases[] = {
      {"1080p60 offered later", {{800, 600, 30}, {1920, 1080, 60}}, 1},
      {"no 1080p60: mode 0", {{1366, 768, 30}, {2560, 1440, 30}}, 0},
  };
  for (const auto& c : cases) {
    FakeDisplaySettings s = one_primary_and_detached_virtual();
    s.outputs.push_back({"\\\\.\\DISPLAY2", {-1280, 0, 1280, 1024}});
    s.modes[kVirtual] = c.modes;
    Result<std::string> name = enable_virtual_display(s, {});
    ASSERT_TRUE(name.has_value()) << c.name;
    EXPECT_EQ(*name, kVirtual);
    ASSERT_EQ(s.applied.size(), 1u) << c.name;
    EXPECT_EQ(s.applied[0].index, std::optional<std::uint32_t>(c.expected_index)) << c.name;
    EXPECT_EQ(s.applied[0].x, 1920) << c.name;
    EXPECT_EQ(s.applied[0].y, 0) << c.name;
  }
}

TEST(EnableVirtualDisplay, ADetachedOutputWithoutModesIsNotReady) {
  FakeDisplaySettings s = one_primary_and_detached_virtual();
  s.modes.clear();
  EXPECT_EQ(enable_virtual_display(s, {}).error().chain_text(), kNotReadyMessage);
  EXPECT_TRUE(s.applied.empty());
}

TEST(EnableVirtualDisplay, AnAttachedOutputMovesOnlyWhenItOverlapsOrIsUnlisted) {
  const struct {
    const char* name;
    std::vector<OutputPlace> outputs;
    bool moved;
    std::int32_t x;
  } cases[] = {
      {"clear of others, not at the edge",
       {{kPrimary, {0, 0, 1920, 1080}}, {kVirtual, {-3000, 500, 1920, 1080}}}, false, 0},
      {"touching the primary", {{kPrimary, {0, 0, 1920, 1080}}, {kVirtual, {1920, 0, 1920, 1080}}}, false, 0},
      // Its own old rectangle counts for the right edge.
      {"on top of the primary",
       {{kPrimary, {0, 0, 1920, 1080}}, {kVirtual, {0, 0, 2560, 1440}}}, true, 2560},
      {"missing from the outputs", {{kPrimary, {0, 0, 1920, 1080}}}, true, 1920},
      {"the only output", {{kVirtual, {100, 100, 1920, 1080}}}, false, 0},
  };
  for (const auto& c : cases) {
    FakeDisplaySettings s;
    s.outputs = c.outputs;
    s.adapters = {physical(kPrimary), virtual_by_id(kVirtual, true)};
    s.current[kVirtual] = {2560, 1440, 60};
    Result<std::string> name = enable_virtual_display(s, {});
    ASSERT_TRUE(name.has_value()) << c.name;
    EXPECT_EQ(*name, kVirtual) << c.name;
    ASSERT_EQ(s.applied.size(), c.moved ? 1u : 0u) << c.name;
    if (c.moved) {
      EXPECT_EQ(s.applied[0].index, std::nullopt) << c.name;  // keeps its current mode
      EXPECT_EQ(s.applied[0].x, c.x) << c.name;
      EXPECT_EQ(s.applied[0].y, 0) << c.name;
    }
  }
}

TEST(EnableVirtualDisplay, AnAttachedOutputWhoseModeCannotBeReadFails) {
  FakeDisplaySettings s;
  s.outputs = {{kPrimary, {0, 0, 1920, 1080}}};
  s.adapters = {virtual_by_id(kVirtual, true)};
  EXPECT_EQ(enable_virtual_display(s, {}).error().chain_text(), kModeUnreadableMessage);
  EXPECT_TRUE(s.applied.empty());
}

TEST(EnableVirtualDisplay, RefusedChangesGiveTheSignedResult) {
  for (long result : {1L, -1L, -2L}) {
    FakeDisplaySettings s = one_primary_and_detached_virtual();
    s.apply_result = result;
    Result<std::string> name = enable_virtual_display(s, {});
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error().chain_text(), "Could not enable virtual display: " + std::to_string(result));
    EXPECT_EQ(name.error().cause(), nullptr);
  }
}

TEST(EnableVirtualDisplay, AnEnumerationErrorIsReturnedUnchanged) {
  FakeDisplaySettings s = one_primary_and_detached_virtual();
  s.outputs_error = Error("The factory failed (0x887A0004)");
  EXPECT_EQ(enable_virtual_display(s, {}).error().chain_text(), "The factory failed (0x887A0004)");
  EXPECT_EQ(s.adapters_read, 0u);
}

}  // namespace
}  // namespace zelvane::win
