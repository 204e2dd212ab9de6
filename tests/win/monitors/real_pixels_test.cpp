// Under Wine, in a prefix of its own at LogPixels 144 (150 %) on a 2880 x 1620 screen. Wine starts
// every thread per-monitor aware; the tests first make the thread what Windows makes the threads
// of --prepare-display and of the installer, which carry no DPI entry: DPI-unaware.
#include <gtest/gtest.h>

#include <vector>

#include "monitors/fake_display_settings.h"
#include "win/monitors/displays.h"
#include "win/monitors/dpi_awareness.h"

namespace zelvane::win {
namespace {

constexpr std::int32_t kScreenWidth = 2880;  // the screen CMakeLists.txt gives Xvfb
constexpr UINT kSystemDpi = 144;

const char* const kVirtual = "\\\\.\\DISPLAY5";

DPI_AWARENESS thread_awareness() {
  return GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
}

// The fake desktop with a detached virtual adapter, noting the thread's awareness at every call
// that enabling makes; with real_outputs the outputs are this desktop's, read by enumerate_displays.
class WatchedSettings final : public FakeDisplaySettings {
 public:
  bool real_outputs = false;
  std::vector<DPI_AWARENESS> seen;

  WatchedSettings() {
    outputs = {{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}}};
    adapters = {{kVirtual, "Root\\ZelvaneVdd\\0000", false, "", ""}};
    modes[kVirtual] = {{1920, 1080, 60}};
  }

  Result<std::vector<OutputPlace>> active_outputs() override {
    seen.push_back(thread_awareness());
    if (!real_outputs) return FakeDisplaySettings::active_outputs();
    Result<std::vector<DisplayOutput>> displays = enumerate_displays();
    if (!displays) return std::unexpected(displays.error());
    std::vector<OutputPlace> places;
    for (const DisplayOutput& d : *displays) places.push_back({d.device_name, {d.x, d.y, d.width, d.height}});
    return places;
  }
  std::optional<AdapterEntry> adapter(std::uint32_t index) override {
    seen.push_back(thread_awareness());
    return FakeDisplaySettings::adapter(index);
  }
  std::optional<DisplayMode> mode(const std::string& device, std::uint32_t index) override {
    seen.push_back(thread_awareness());
    return FakeDisplaySettings::mode(device, index);
  }
  std::optional<DisplayMode> current_mode(const std::string& device) override {
    seen.push_back(thread_awareness());
    return FakeDisplaySettings::current_mode(device);
  }
  long apply_mode(const std::string& device, std::optional<std::uint32_t> index, std::int32_t x,
                  std::int32_t y) override {
    seen.push_back(thread_awareness());
    return FakeDisplaySettings::apply_mode(device, index, x, y);
  }
};

TEST(EnableInRealPixels, EveryCallRunsPerMonitorAwareAndTheCallersAwarenessComesBack) {
  const struct {
    const char* name;
    DPI_AWARENESS_CONTEXT start;
    DPI_AWARENESS start_awareness;
    bool enumeration_fails;
  } cases[] = {
      {"unaware", DPI_AWARENESS_CONTEXT_UNAWARE, DPI_AWARENESS_UNAWARE, false},
      {"unaware, enumeration fails", DPI_AWARENESS_CONTEXT_UNAWARE, DPI_AWARENESS_UNAWARE, true},
      {"system aware", DPI_AWARENESS_CONTEXT_SYSTEM_AWARE, DPI_AWARENESS_SYSTEM_AWARE, false},
      {"per-monitor aware", DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE, DPI_AWARENESS_PER_MONITOR_AWARE,
       false},
  };
  for (const auto& c : cases) {
    const ScopedThreadDpiAwareness caller({c.start});
    ASSERT_TRUE(caller.entered()) << c.name;
    ASSERT_EQ(thread_awareness(), c.start_awareness) << c.name;
    WatchedSettings s;
    if (c.enumeration_fails) s.outputs_error = Error("The factory failed (0x887A0004)");

    Result<std::string> name = enable_virtual_display_in_real_pixels(s, {});

    EXPECT_EQ(name.has_value(), !c.enumeration_fails) << c.name;
    ASSERT_FALSE(s.seen.empty()) << c.name;
    for (DPI_AWARENESS seen : s.seen) EXPECT_EQ(seen, DPI_AWARENESS_PER_MONITOR_AWARE) << c.name;
    EXPECT_EQ(s.applied.size(), c.enumeration_fails ? 0u : 1u) << c.name;
    EXPECT_EQ(thread_awareness(), c.start_awareness) << c.name;
  }
}

TEST(EnableInRealPixels, AtOneHundredFiftyPercentTheVirtualOutputGoesRightOfTheRealDesktop) {
  ASSERT_EQ(GetDpiForSystem(), kSystemDpi) << "the prefix is not at LogPixels 144";
  const ScopedThreadDpiAwareness caller({DPI_AWARENESS_CONTEXT_UNAWARE});
  ASSERT_TRUE(caller.entered());
  // What such a thread reads by itself: the 2880-pixel screen as 1920 wide. Without this the
  // placement below would prove nothing.
  Result<std::vector<DisplayOutput>> scaled = enumerate_displays();
  ASSERT_TRUE(scaled.has_value()) << scaled.error().chain_text();
  ASSERT_EQ(scaled->size(), 1u);
  ASSERT_EQ(scaled->front().width, kScreenWidth * 96 / static_cast<std::int32_t>(kSystemDpi));

  WatchedSettings s;
  s.real_outputs = true;
  Result<std::string> name = enable_virtual_display_in_real_pixels(s, {});
  ASSERT_TRUE(name.has_value()) << name.error().chain_text();
  ASSERT_EQ(s.applied.size(), 1u);
  EXPECT_EQ(s.applied[0].x, kScreenWidth);
  EXPECT_EQ(s.applied[0].y, 0);
  EXPECT_EQ(thread_awareness(), DPI_AWARENESS_UNAWARE);
}

}  // namespace
}  // namespace zelvane::win
