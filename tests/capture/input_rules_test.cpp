/*
 * Checks how touch and scroll messages in JSON turn into mouse input, using a fake port that
 * stores each input instead of injecting it. The first two tests cover the arithmetic alone; the
 * fixtures then pass whole messages to inject_input and compare port.sent, the returned status and
 * state.left_down. The state lives on between calls within a test, so the order of messages
 * matters there. The last test covers letting go of a held button without any message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture/fake_input_port.h"
#include "win/capture/input_rules.h"

namespace zelvane {
namespace {

using testing::FakeInputPort;
using namespace mouse_flags;

// The flags of a touch that has a usable position. kVirtualDesk makes the absolute coordinates
// span all monitors instead of the primary one.
constexpr std::uint32_t kTouchMove = kAbsolute | kVirtualDesk | kMove;
const std::string kBlocked = "Windows blocked input injection (protected or elevated window)";

Json touch(Json x, Json y, Json phase) {
  Json m = {{"type", "touch"}};
  // A null argument leaves the key out, so these cases test a missing field and not an explicit
  // JSON null.
  if (!x.is_null()) m["x"] = x;
  if (!y.is_null()) m["y"] = y;
  if (!phase.is_null()) m["phase"] = phase;
  return m;
}

Json scroll(Json dx, Json dy) {
  Json m = {{"type", "scroll"}};
  if (!dx.is_null()) m["dx"] = dx;
  if (!dy.is_null()) m["dy"] = dy;
  return m;
}

TEST(WheelDelta, RoundsHalfAwayFromZeroAndClamps) {
  const struct {
    double value, scale;
    std::int32_t want;
  } cases[] = {
      {1, 1, -3},      {-1, 1, 3},        {0.1, 1, 0},       {0.5, 1, -2},     {-0.5, 1, 2},
      {1000, 1, -1200}, {-1000, 1, 1200},  {400, 1, -1200},  {1, 2, -6},
      {1, 0.5, -2},    {0, 1, 0},         {1, std::numeric_limits<double>::infinity(), -1200},
      {0, std::numeric_limits<double>::infinity(), 0},
  };
  // The delta is value x scale x -3, rounded and then held within -1200..1200. So 0.5 gives -1.5
  // and becomes -2, while 0.1 gives -0.3 and becomes 0. Zero times infinity is NaN, which must
  // come out as 0 and not as a clamped extreme.
  for (const auto& c : cases) {
    EXPECT_EQ(wheel_delta(c.value, c.scale), c.want) << c.value << " x " << c.scale;
  }
}

TEST(AbsoluteCoordinate, NormalisesOverTheVirtualDesktop) {
  const struct {
    std::int64_t desktop;
    std::int32_t origin, size, want;
  } cases[] = {
      {0, 0, 1920, 0},
      {1919, 0, 1920, 65535},
      {1920 + 960, 0, 3840, 49164},  // truncated, not rounded
      {-1920, -1920, 3840, 0},       // a monitor left of the primary one
      {-1, 0, 1920, 0},              // clamped below
      {5000, 0, 1920, 65535},        // clamped above
      {0, 0, 1, 0},                  // a one-pixel desktop divides by 1
      {1, 0, 0, 65535},
  };
  // The distance from the origin is multiplied by 65535 and divided by size - 1, so the last
  // pixel, 1919 of 1920, reaches exactly 65535. The divisor is at least 1, which keeps sizes 1 and
  // 0 from dividing by zero.
  for (const auto& c : cases) {
    EXPECT_EQ(absolute_coordinate(c.desktop, c.origin, c.size), c.want)
        << c.desktop << " on " << c.origin << "+" << c.size;
  }
  EXPECT_EQ(grid_offset(0.5, 1920), 960);  // round(959.5) goes away from zero
  // The fraction is scaled by size - 1, so 1.0 lands on the last pixel and not one past it.
  EXPECT_EQ(grid_offset(1.0, 1920), 1919);
  EXPECT_EQ(grid_offset(0.0, 1), 0);
}

class Scroll : public ::testing::Test {
 protected:
  InputState state{0, 0, 1920, 1080, false};
  FakeInputPort port;
  // Same size as the output, so the scale is 1 unless a test changes the state.
  std::optional<StreamSize> stream = StreamSize{1920, 1080};
};

TEST_F(Scroll, SendsEachAxisAloneHorizontalFirst) {
  ASSERT_TRUE(inject_input(state, scroll(1, -2), stream, port));
  ASSERT_EQ(port.sent.size(), 2u);
  EXPECT_EQ(port.sent[0], (MouseInput{kHWheel, 0, 0, -3}));
  EXPECT_EQ(port.sent[1], (MouseInput{kWheel, 0, 0, 6}));
}

TEST_F(Scroll, ValuesThatRoundToZeroOrAreMissingSendNothing) {
  // Strings, booleans, arrays and objects count as missing numbers, and the message still
  // succeeds.
  for (const Json& m : {scroll(0.1, 0.1), scroll(nullptr, nullptr), scroll("1", true),
                        scroll(Json::array({1}), Json::object())}) {
    ASSERT_TRUE(inject_input(state, m, stream, port)) << m.dump();
  }
  EXPECT_TRUE(port.sent.empty());
}

TEST_F(Scroll, ScalesByOutputOverStreamSize) {
  state.width = 3840;
  state.height = 2160;
  // The output is twice the stream size, so a dy of 1 becomes 1 x 2 x -3 = -6. The zero dx sends
  // nothing.
  ASSERT_TRUE(inject_input(state, scroll(0, 1), stream, port));
  ASSERT_EQ(port.sent.size(), 1u);
  EXPECT_EQ(port.sent[0], (MouseInput{kWheel, 0, 0, -6}));
}

TEST_F(Scroll, NonFiniteValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A non-finite dx is skipped and dy still goes; a non-finite dy ends the message.
  ASSERT_TRUE(inject_input(state, scroll(inf, 1), stream, port));
  ASSERT_TRUE(inject_input(state, scroll(1, nan), stream, port));
  ASSERT_TRUE(inject_input(state, scroll(-inf, -inf), stream, port));
  // The first message yields only its vertical wheel, the second only the horizontal one sent
  // before the NaN was reached, and the third nothing.
  ASSERT_EQ(port.sent.size(), 2u);
  EXPECT_EQ(port.sent[0], (MouseInput{kWheel, 0, 0, -3}));
  EXPECT_EQ(port.sent[1], (MouseInput{kHWheel, 0, 0, -3}));
}

TEST_F(Scroll, IgnoredBeforeTheFirstConfigure) {
  // Without a stream size there is no scale to apply, so the message is dropped but still reported
  // as success.
  ASSERT_TRUE(inject_input(state, scroll(5, 5), std::nullopt, port));
  EXPECT_TRUE(port.sent.empty());
}

TEST_F(Scroll, ARefusedHorizontalWheelEndsTheMessage) {
  port.accept = false;
  auto sent = inject_input(state, scroll(1, 1), stream, port);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().chain_text(), kBlocked);
  // The fake stores an input before refusing it, so a single entry proves that the vertical wheel
  // was never tried.
  EXPECT_EQ(port.sent.size(), 1u);
}

class Touch : public ::testing::Test {
 protected:
  InputState state{0, 0, 1920, 1080, false};
  FakeInputPort port;
  // Touches work without a stream size because their coordinates are fractions of the output.
  Status inject(const Json& message) { return inject_input(state, message, std::nullopt, port); }
};

TEST_F(Touch, MapsCornersAndAnOutputRightOfThePrimary) {
  port.screen = {0, 0, 1920, 1080};
  ASSERT_TRUE(inject(touch(0, 0, "moved")));
  ASSERT_TRUE(inject(touch(1, 1, "moved")));
  // Second output: origin x 1920 on a 3840-pixel-wide virtual desktop.
  state = {1920, 0, 1920, 1080, false};
  port.screen = {0, 0, 3840, 1080};
  // ox = round(0.5 * 1919) = 960, which is desktop x 2880; 2880 * 65535 / 3839 = 49164.
  ASSERT_TRUE(inject(touch(0.5, 0.5, "moved")));
  ASSERT_EQ(port.sent.size(), 3u);
  EXPECT_EQ(port.sent[0], (MouseInput{kTouchMove, 0, 0, 0}));
  EXPECT_EQ(port.sent[1], (MouseInput{kTouchMove, 65535, 65535, 0}));
  // oy = round(0.5 * 1079) = 540; 540 * 65535 / 1079 = 32797 (truncated)
  EXPECT_EQ(port.sent[2], (MouseInput{kTouchMove, 49164, 32797, 0}));
}

TEST_F(Touch, ThreePhasesFollowTheHeldButton) {
  const struct {
    const char* phase;
    std::uint32_t flags;
    bool held_after;
  } steps[] = {
      {"moved", kTouchMove, false},            {"ended", kTouchMove, false},
      {"began", kTouchMove | kLeftDown, true}, {"moved", kTouchMove, true},
      {"began", kTouchMove | kLeftDown, true},  // a second began presses again
      {"ended", kTouchMove | kLeftUp, false},
  };
  // The rows share one state and must run in this order: the first "ended" finds no held button
  // and is sent as a plain move, while the last one finds it held and adds kLeftUp.
  for (const auto& s : steps) {
    port.sent.clear();
    ASSERT_TRUE(inject(touch(0, 0, s.phase))) << s.phase;
    ASSERT_EQ(port.sent.size(), 1u) << s.phase;
    EXPECT_EQ(port.sent[0].flags, s.flags) << s.phase;
    EXPECT_EQ(state.left_down, s.held_after) << s.phase;
  }
}

TEST_F(Touch, UnusableCoordinatesSendNothingButAnEndedLetsTheButtonGo) {
  const Json unusable[] = {1.0001, -0.1, nullptr, "0.5", true,
                           std::numeric_limits<double>::quiet_NaN()};
  for (const Json& x : unusable) {
    for (const char* phase : {"began", "moved"}) {
      state.left_down = true;
      ASSERT_TRUE(inject(touch(x, 0.5, phase)));
      ASSERT_TRUE(inject(touch(0.5, x, phase)));
      EXPECT_TRUE(port.sent.empty()) << x.dump() << " " << phase;
      EXPECT_TRUE(state.left_down);
    }
    // With no usable position, the button goes up wherever the pointer is, so the input carries no
    // move flags. Dropping the message instead would leave the button stuck down.
    ASSERT_TRUE(inject(touch(x, 0.5, "ended")));
    ASSERT_EQ(port.sent.size(), 1u) << x.dump();
    EXPECT_EQ(port.sent[0], (MouseInput{kLeftUp, 0, 0, 0}));
    EXPECT_FALSE(state.left_down);
    // Without a held button there is nothing to let go.
    ASSERT_TRUE(inject(touch(x, 0.5, "ended")));
    EXPECT_EQ(port.sent.size(), 1u);
    port.sent.clear();
  }
  // No position was ever computed, so the virtual screen was never needed.
  EXPECT_EQ(port.screen_reads, 0);
}

TEST_F(Touch, UnknownPhasesAndMalformedMessagesAreIgnored) {
  // Starting with the button held exposes a message wrongly taken for "ended", since that would
  // send a button-up and clear left_down. Phase names are case-sensitive.
  state.left_down = true;
  for (const Json& m : {touch(0.5, 0.5, "cancelled"), touch(0.5, 0.5, 3), touch(0.5, 0.5, nullptr),
                        touch(0.5, 0.5, "Began"), Json::array({"touch"}), Json("touch"),
                        Json{{"x", 0.5}, {"y", 0.5}, {"phase", "began"}},
                        Json{{"type", "tap"}, {"x", 0.5}, {"y", 0.5}, {"phase", "began"}},
                        Json{{"type", 1}, {"x", 0.5}, {"y", 0.5}, {"phase", "began"}}}) {
    ASSERT_TRUE(inject(m)) << m.dump();
  }
  EXPECT_TRUE(port.sent.empty());
  EXPECT_TRUE(state.left_down);
}

TEST_F(Touch, IntegerCoordinatesCountAndAnEmptyOutputSendsNothing) {
  ASSERT_TRUE(inject(touch(1, 0, "moved")));  // JSON integers, unsigned
  ASSERT_EQ(port.sent.size(), 1u);
  EXPECT_EQ(port.sent[0], (MouseInput{kTouchMove, 65535, 0, 0}));
  port.sent.clear();
  // A zero width or a negative height leaves no pixel to aim at, yet the call still succeeds.
  for (const InputState empty : {InputState{0, 0, 0, 1080, false}, InputState{0, 0, 1920, -1, false}}) {
    state = empty;
    ASSERT_TRUE(inject(touch(0.5, 0.5, "began")));
  }
  EXPECT_TRUE(port.sent.empty());
}

TEST_F(Touch, ReadsTheVirtualScreenForEveryTouch) {
  ASSERT_TRUE(inject(touch(0, 0, "moved")));
  port.screen = {-1920, 0, 3840, 1080};  // a monitor was attached on the left meanwhile
  ASSERT_TRUE(inject(touch(0, 0, "moved")));
  ASSERT_EQ(port.sent.size(), 2u);
  EXPECT_EQ(port.sent[0].dx, 0);
  // Desktop x 0 is now 1920 pixels from the left edge, so the same touch gives 32776 instead of 0.
  // A cached screen size would miss this.
  EXPECT_EQ(port.sent[1].dx, 1920 * 65535 / 3839);
  EXPECT_EQ(port.screen_reads, 2);
}

TEST_F(Touch, ARefusalKeepsTheButtonStateAndGivesTheExactText) {
  port.accept = false;
  auto began = inject(touch(0.5, 0.5, "began"));
  ASSERT_FALSE(began);
  EXPECT_EQ(began.error().chain_text(), kBlocked);
  // left_down changes only after a successful send, so it keeps matching what was really injected.
  // A refused "ended" stays held and can be released later.
  EXPECT_FALSE(state.left_down);
  state.left_down = true;
  auto ended = inject(touch(0.5, 0.5, "ended"));
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().chain_text(), kBlocked);
  EXPECT_TRUE(state.left_down);
}

TEST(ReleaseLeftButton, SendsOnePlainButtonUpOnlyWhenHeldAndIgnoresARefusal) {
  FakeInputPort port;
  InputState state{100, 100, 800, 600, false};
  release_left_button(state, port);
  EXPECT_TRUE(port.sent.empty());
  // Unlike a refused "ended" touch, a refusal here still clears left_down, so the third call has
  // nothing to send.
  port.accept = false;
  state.left_down = true;
  release_left_button(state, port);
  ASSERT_EQ(port.sent.size(), 1u);
  EXPECT_EQ(port.sent[0], (MouseInput{kLeftUp, 0, 0, 0}));
  EXPECT_FALSE(state.left_down);
  release_left_button(state, port);
  EXPECT_EQ(port.sent.size(), 1u);
}

}  // namespace
}  // namespace zelvane
