// The desktop source against Wine's desktop: one output, no D3D11 video device and no virtual
// display driver, but SendInput that really moves the cursor.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "win/capture/input_injection.h"
#include "win/common/win_error.h"
#include "win/mod/desktop_source.h"
#include "win/monitors/displays.h"

namespace zelvane {
namespace {

Json touch(double x, double y, const char* phase) {
  return Json{{"type", "touch"}, {"x", x}, {"y", y}, {"phase", phase}};
}

bool left_button_down() { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }

class DesktopSourceWin : public ::testing::Test {
 protected:
  void SetUp() override {
    auto outputs = win::enumerate_displays();
    ASSERT_TRUE(outputs) << outputs.error().chain_text();
    ASSERT_FALSE(outputs->empty());
    primary = (*outputs)[0];
    for (const auto& o : *outputs) {
      if (o.primary) {
        primary = o;
        break;
      }
    }
  }
  win::DisplayOutput primary;
};

TEST_F(DesktopSourceWin, ATouchMovesTheCursorToTheMappedPoint) {
  auto source = open_desktop_source(false);
  ASSERT_TRUE(source) << source.error().chain_text();
  const struct {
    double x, y;
    const char* phase;
  } touches[] = {{0.25, 0.75, "began"}, {0.6, 0.1, "moved"}, {1.0, 1.0, "moved"},
                 {0.0, 0.0, "moved"},   {0.5, 0.5, "ended"}};
  for (const auto& t : touches) {
    SCOPED_TRACE(t.phase);
    ASSERT_TRUE((*source)->handle_control(touch(t.x, t.y, t.phase)));
    const long want_x = primary.x + std::lround(t.x * (primary.width - 1));
    const long want_y = primary.y + std::lround(t.y * (primary.height - 1));
    POINT at{};
    ASSERT_TRUE(GetCursorPos(&at));
    EXPECT_LE(std::abs(at.x - want_x), 1) << t.x << " -> " << at.x << ", want " << want_x;
    EXPECT_LE(std::abs(at.y - want_y), 1) << t.y << " -> " << at.y << ", want " << want_y;
  }
  EXPECT_FALSE((*source)->input_state().left_down);
}

TEST_F(DesktopSourceWin, ReleasingTheSourceLetsAHeldButtonGo) {
  auto source = open_desktop_source(false);
  ASSERT_TRUE(source) << source.error().chain_text();
  ASSERT_TRUE((*source)->handle_control(touch(0.5, 0.5, "began")));
  EXPECT_TRUE(left_button_down());
  source->reset();
  EXPECT_FALSE(left_button_down());
}

TEST_F(DesktopSourceWin, MirrorOpensAndConfigureFailsAtTheVideoDevice) {
  auto source = open_desktop_source(false);
  ASSERT_TRUE(source) << source.error().chain_text();
  auto& s = **source;
  EXPECT_EQ(s.frame_size(), (std::pair{static_cast<std::uint32_t>(primary.width),
                                       static_cast<std::uint32_t>(primary.height)}));
  EXPECT_EQ(s.lease_name(), "");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto configured = s.configure(OperatingPoint{1280, 720, 60, 8000});
    ASSERT_FALSE(configured);
    EXPECT_EQ(configured.error().chain_text(),
              "D3D11 video device: " + win::hresult_message(static_cast<long>(0x80004002u)));
    EXPECT_FALSE(s.configured());
    auto frame = s.next_frame(true);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().chain_text(), "Capture is not configured");
  }
  EXPECT_FALSE(s.operating_point());
}

TEST_F(DesktopSourceWin, ExtendedOpenFailsAtOnceAndLeasesNothing) {
  // That an enable error ends the opening before any enumeration or sleep is held natively, on
  // the fake system's clock; here only the real error and the empty lease set.
  auto source = open_desktop_source(true);
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().chain_text(),
            "Virtual display is not yet enumerated; restart may be required");
  EXPECT_TRUE(DisplayLeaseSet::process().names().empty());
}

// COM state of the calling thread, probed by asking for the other apartment.
HRESULT probe_single_threaded() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(hr)) CoUninitialize();
  return hr;
}

TEST_F(DesktopSourceWin, ComIsEnteredOnTheOpeningThreadAndLeftOnEveryWayOut) {
  std::thread([] {
    EXPECT_EQ(probe_single_threaded(), S_OK);
    {
      auto source = open_desktop_source(false);
      ASSERT_TRUE(source) << source.error().chain_text();
      EXPECT_EQ(probe_single_threaded(), RPC_E_CHANGED_MODE);  // in the multithreaded apartment
      EXPECT_FALSE((*source)->configure(OperatingPoint{640, 360, 30, 2000}));
    }
    EXPECT_EQ(probe_single_threaded(), S_OK);  // released: left again
    ASSERT_FALSE(open_desktop_source(true));
    EXPECT_EQ(probe_single_threaded(), S_OK);  // a failed opening leaves it too
  }).join();

  // A thread already in another apartment still gets its source, and keeps its apartment.
  std::thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
      auto source = open_desktop_source(false);
      EXPECT_TRUE(source);
    }
    EXPECT_EQ(probe_single_threaded(), S_FALSE);
    CoUninitialize();
  }).join();
}

}  // namespace
}  // namespace zelvane
