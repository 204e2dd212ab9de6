#include "win/capture/capture_rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

namespace zelvane {
namespace {

TEST(CaptureKey, JoinsSignedHighUnsignedLowAndDeviceName) {
  EXPECT_EQ(capture_key(0, 0x1234, "\\\\.\\DISPLAY1"), "0:4660:\\\\.\\DISPLAY1");
  EXPECT_EQ(capture_key(-1, 0xFFFFFFFFu, "\\\\.\\DISPLAY2"), "-1:4294967295:\\\\.\\DISPLAY2");
  EXPECT_EQ(capture_key(INT32_MIN, 0, ""), "-2147483648:0:");
}

TEST(CaptureHresults, ClassesOfDuplicationCodes) {
  struct Case { std::uint32_t code; AcquireOutcome acquire; bool falls_back; };
  const Case cases[] = {
      {0x00000000u, AcquireOutcome::frame, false},
      {0x00000001u, AcquireOutcome::frame, false},      // S_FALSE is a success too
      {0x887A0026u, AcquireOutcome::lost, false},       // ACCESS_LOST
      {0x887A0001u, AcquireOutcome::lost, false},       // INVALID_CALL
      {0x887A0027u, AcquireOutcome::timed_out, false},  // WAIT_TIMEOUT
      {0x887A0022u, AcquireOutcome::failed, true},      // NOT_CURRENTLY_AVAILABLE
      {0x80070057u, AcquireOutcome::failed, true},      // E_INVALIDARG
      {0x887A0004u, AcquireOutcome::failed, true},      // UNSUPPORTED (hybrid graphics)
      {0x80070005u, AcquireOutcome::failed, false},     // E_ACCESSDENIED
      {0x80004001u, AcquireOutcome::failed, false},     // E_NOTIMPL
      {0x887A0005u, AcquireOutcome::failed, false},     // DEVICE_REMOVED
      {0x887A0002u, AcquireOutcome::failed, false},     // NOT_FOUND
      {0x887A0003u, AcquireOutcome::failed, false},     // MORE_DATA
      {0x887A002Bu, AcquireOutcome::failed, false},     // SESSION_DISCONNECTED
      {0x8007000Eu, AcquireOutcome::failed, false},     // E_OUTOFMEMORY
      {0x80004005u, AcquireOutcome::failed, false},     // E_FAIL
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    const auto code = static_cast<std::int32_t>(c.code);
    EXPECT_EQ(classify_acquire(code), c.acquire);
    EXPECT_EQ(falls_back_to_gdi(code), c.falls_back);
  }
}

TEST(CaptureRegistry, OnlyTheFirstOpenCaptureOfAnOutputIsFirst) {
  auto registry = std::make_shared<CaptureRegistry>();
  auto a = registry->acquire("k");
  auto b = registry->acquire("k");
  auto other = registry->acquire("other");
  ASSERT_TRUE(a && b && other);
  EXPECT_TRUE(a->first());
  EXPECT_FALSE(b->first());
  EXPECT_TRUE(other->first());
  EXPECT_EQ(registry->count("k"), 2u);

  // With the first one given back, a new one still shares the output with b.
  a->release();
  auto c = registry->acquire("k");
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->first());

  b->release();
  c->release();
  EXPECT_EQ(registry->count("k"), 0u);
  auto d = registry->acquire("k");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->first());
}

TEST(CaptureRegistry, ALeaseIsGivenBackExactlyOnce) {
  auto registry = std::make_shared<CaptureRegistry>();
  {
    auto a = registry->acquire("k");
    auto b = registry->acquire("k");
    ASSERT_TRUE(a && b);
    CaptureLease moved = std::move(*a);
    EXPECT_FALSE(a->held());
    a->release();  // the moved-from lease gives nothing back
    EXPECT_EQ(registry->count("k"), 2u);
    moved.release();
    moved.release();
    EXPECT_EQ(registry->count("k"), 1u);
    // Assigning over a held lease gives the old one back first.
    auto c = registry->acquire("other");
    ASSERT_TRUE(c);
    *b = std::move(*c);
    EXPECT_EQ(registry->count("k"), 0u);
    EXPECT_EQ(registry->count("other"), 1u);
  }
  EXPECT_EQ(registry->count("other"), 0u);  // destruction gives it back
}

TEST(CaptureRegistry, LeaseIsGivenBackOnlyAfterTheCaptureObjects) {
  auto registry = std::make_shared<CaptureRegistry>();
  auto lease = registry->acquire("k");
  ASSERT_TRUE(lease);
  bool second_was_first = true;
  lease->release_after([&] {
    // Another session opening the same output while this capture's duplication still exists
    // must not take it for free.
    auto second = registry->acquire("k");
    ASSERT_TRUE(second);
    second_was_first = second->first();
  });
  EXPECT_FALSE(second_was_first);
  EXPECT_EQ(registry->count("k"), 0u);
  auto next = registry->acquire("k");
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->first());
}

TEST(CaptureRegistry, ABrokenRegistryRefusesAndChangesNothing) {
  auto registry = std::make_shared<CaptureRegistry>();
  auto held = registry->acquire("k");
  ASSERT_TRUE(held);
  registry->mark_broken();
  auto refused = registry->acquire("k");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain_text(), "Capture allocation lock failed");
  held->release();
  EXPECT_EQ(registry->count("k"), 1u);
}

TEST(CaptureRegistry, ConcurrentSessionsBalanceTheirCounts) {
  auto registry = CaptureRegistry::process();
  EXPECT_EQ(registry, CaptureRegistry::process());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        auto lease = registry->acquire("shared");
        ASSERT_TRUE(lease);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(registry->count("shared"), 0u);
}

TEST(CompatCaptureSize, RefusesEmptyAndOversizedRectangles) {
  struct Case { std::int32_t w, h; bool ok; };
  const Case cases[] = {
      {1, 1, true},          {1920, 1080, true},   {8192, 16384, true},  // exactly 512 MiB
      {8193, 16384, false},  {16384, 16384, false}, {0, 1080, false},
      {1920, 0, false},      {-1920, 1080, false},  {INT32_MAX, INT32_MAX, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compat_size_ok(c.w, c.h), c.ok) << c.w << " x " << c.h;
  }
}

TEST(PointerClip, ClipsToTheDesktopAndTheStagingTexture) {
  struct Case {
    const char* name;
    std::int32_t x, y;
    std::uint32_t w, h;
    std::optional<PointerClip> expected;
  };
  const std::uint32_t dw = 1920, dh = 1080;
  const Case cases[] = {
      {"inside", 100, 200, 32, 32, PointerClip{100, 200, 32, 32, 0, 0}},
      {"half off the left", -16, 50, 32, 32, PointerClip{0, 50, 16, 32, -16, 0}},
      {"off the top left", -5, -3, 32, 32, PointerClip{0, 0, 27, 29, -5, -3}},
      {"half off the right", 1900, 1070, 32, 32, PointerClip{1900, 1070, 20, 10, 0, 0}},
      {"larger than staging", 10, 10, 300, 400, PointerClip{10, 10, 256, 256, 0, 0}},
      {"larger and off the left", -20, 0, 300, 300, PointerClip{0, 0, 256, 256, -20, 0}},
      {"left of the desktop", -32, 0, 32, 32, std::nullopt},
      {"right of the desktop", 1920, 0, 32, 32, std::nullopt},
      {"below the desktop", 0, 1080, 32, 32, std::nullopt},
      {"empty shape", 10, 10, 0, 32, std::nullopt},
      {"far right, no overflow", INT32_MAX, 0, 0xFFFFFFFFu, 32, std::nullopt},
      {"far left, no overflow", INT32_MIN, 0, 0xFFFFFFFFu, 32,
       PointerClip{0, 0, 256, 32, INT32_MIN, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto clip = clip_pointer(c.x, c.y, c.w, c.h, dw, dh);
    ASSERT_EQ(clip.has_value(), c.expected.has_value());
    if (!clip) continue;
    EXPECT_EQ(clip->left, c.expected->left);
    EXPECT_EQ(clip->top, c.expected->top);
    EXPECT_EQ(clip->width, c.expected->width);
    EXPECT_EQ(clip->height, c.expected->height);
    EXPECT_EQ(clip->origin_x, c.expected->origin_x);
    EXPECT_EQ(clip->origin_y, c.expected->origin_y);
  }
}

TEST(PointerClip, DrawnOnlyWhenWantedVisibleKnownAndUnrotated) {
  struct Case { bool draw, visible; std::uint32_t rotation; bool shape, drawn; };
  const Case cases[] = {
      {true, true, 1, true, true},   {true, true, 0, true, true},
      {true, true, 2, true, false},  {true, true, 3, true, false},
      {true, true, 4, true, false},  {false, true, 1, true, false},
      {true, false, 1, true, false}, {true, true, 1, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pointer_drawn(c.draw, c.visible, c.rotation, c.shape), c.drawn)
        << c.draw << c.visible << c.rotation << c.shape;
  }
}

TEST(ProcessorRotation, MapsRotatedOutputsAndLeavesTheRest) {
  EXPECT_EQ(processor_rotation(0), std::nullopt);
  EXPECT_EQ(processor_rotation(1), std::nullopt);
  EXPECT_EQ(processor_rotation(2), 1u);  // 90 degrees
  EXPECT_EQ(processor_rotation(3), 2u);  // 180
  EXPECT_EQ(processor_rotation(4), 3u);  // 270
  EXPECT_EQ(processor_rotation(5), std::nullopt);
}

}  // namespace
}  // namespace zelvane
