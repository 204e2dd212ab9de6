#include "win/capture/duplication_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture/fake_duplication_steps.h"

namespace zelvane {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class DuplicationFlow : public testing::Test {
 protected:
  // A capture as open leaves it: duplication and processor made, no image yet.
  void SetUp() override {
    ASSERT_TRUE(open_duplication(state, steps));
    steps.calls.clear();
  }

  Result<Captured> capture(bool repeat = false, std::uint32_t timeout = 0) {
    return capture_duplicated_frame(state, steps, timeout, repeat);
  }

  // Captures one new desktop image so that has_frame holds.
  void take_image() {
    steps.frames.push_back(desktop_frame());
    ASSERT_EQ(capture().value(), Captured::frame);
    steps.calls.clear();
  }

  DuplicationState state;
  FakeDuplicationSteps steps;
};

TEST_F(DuplicationFlow, OpenBuildsTheProcessorOnlyForANewMode) {
  EXPECT_TRUE(state.duplication_open);
  EXPECT_TRUE(state.has_processor);
  EXPECT_EQ(state.desktop_width, 1920u);
  EXPECT_EQ(state.desktop_height, 1080u);
  EXPECT_FALSE(state.has_frame);

  // Same mode again: the old duplication goes first, and the processor stays.
  ASSERT_TRUE(open_duplication(state, steps));
  EXPECT_THAT(steps.calls, ElementsAre("release duplication", "duplicate"));
}

TEST_F(DuplicationFlow, ANewDesktopImageIsCopiedReleasedAndProduced) {
  steps.frames.push_back(desktop_frame());
  auto result = capture(false, 16);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, Captured::frame);
  EXPECT_THAT(steps.calls, ElementsAre("acquire 16", "copy", "release frame", "produce"));
  EXPECT_TRUE(state.has_frame);

  // A resource without a present time carries no new image.
  steps.calls.clear();
  steps.frames.push_back(desktop_frame(0));
  EXPECT_EQ(capture().value(), Captured::nothing);
  EXPECT_THAT(steps.calls, ElementsAre("acquire 0", "release frame"));
}

TEST_F(DuplicationFlow, TimeOutRepeatsTheLastImageOnlyWhenAskedAndThereIsOne) {
  struct Case { bool has_image; bool repeat; Captured expected; };
  const Case cases[] = {
      {false, false, Captured::nothing},
      {false, true, Captured::nothing},
      {true, false, Captured::nothing},
      {true, true, Captured::frame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.has_image << c.repeat);
    state.has_frame = c.has_image;
    steps.calls.clear();
    steps.frames.push_back(failed_acquire(0x887A0027u));
    auto result = capture(c.repeat);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, c.expected);
    // Nothing was acquired, so nothing is released.
    if (c.expected == Captured::frame) {
      EXPECT_THAT(steps.calls, ElementsAre("acquire 0", "produce"));
    } else {
      EXPECT_THAT(steps.calls, ElementsAre("acquire 0"));
    }
  }
}

TEST_F(DuplicationFlow, APointerMoveAloneProducesAFrameOnlyWhenThePointerIsDrawn) {
  take_image();
  steps.frames.push_back(pointer_move(10, 20));
  EXPECT_EQ(capture().value(), Captured::frame);
  EXPECT_EQ(state.pointer.x, 10);
  EXPECT_EQ(state.pointer.y, 20);
  EXPECT_TRUE(state.pointer.visible);

  // The same position reported again is no change.
  steps.frames.push_back(pointer_move(10, 20));
  EXPECT_EQ(capture().value(), Captured::nothing);
  // Hiding it is one.
  steps.frames.push_back(pointer_move(10, 20, false));
  EXPECT_EQ(capture().value(), Captured::frame);

  state.draw_cursor = false;
  steps.frames.push_back(pointer_move(30, 40));
  EXPECT_EQ(capture().value(), Captured::nothing);
  EXPECT_EQ(state.pointer.x, 30);  // still tracked
  steps.frames.push_back(pointer_move(50, 40));
  EXPECT_EQ(capture(true).value(), Captured::frame);  // repeat asks for one anyway
}

TEST_F(DuplicationFlow, APointerMoveBeforeAnyImageProducesNothing) {
  steps.frames.push_back(pointer_move(10, 20));
  EXPECT_EQ(capture(true).value(), Captured::nothing);
  EXPECT_EQ(steps.produced, 0);
}

TEST_F(DuplicationFlow, PointerShapesAreReadIntoABufferOfExactlyTheirSize) {
  take_image();
  // A 2 x 1 colour shape with a negative hot spot, in a 12-byte buffer (4 bytes of slack).
  steps.shape_bytes = {1, 2, 3, 255, 4, 5, 6, 128, 0, 0, 0, 0};
  steps.shapes.push_back(PointerShapeInfo{2, 2, 1, 8, -3, 4});
  AcquiredFrame f;
  f.info.pointer_shape_buffer_size = 12;
  steps.frames.push_back(f);
  EXPECT_EQ(capture().value(), Captured::frame);  // a new shape is drawn: a frame
  EXPECT_THAT(steps.calls, ElementsAre("acquire 0", "shape 12", "release frame", "produce"));
  EXPECT_EQ(state.pointer.shape_buffer.size(), 12u);
  ASSERT_TRUE(state.pointer.shape);
  EXPECT_EQ(state.pointer.shape->width, 2u);
  EXPECT_EQ(state.pointer.shape->hotspot_x, 0);
  EXPECT_EQ(state.pointer.shape->hotspot_y, 4);
  EXPECT_EQ(state.pointer.shape->rgba[0], 3);  // R from B, G, R, A

  // A failed shape call keeps the shape it had, and without a move produces nothing.
  f.info.pointer_shape_buffer_size = 4;
  steps.frames.push_back(f);
  steps.shapes.push_back(std::nullopt);
  EXPECT_EQ(capture().value(), Captured::nothing);
  EXPECT_EQ(state.pointer.shape_buffer.size(), 4u);
  EXPECT_TRUE(state.pointer.shape);

  // A shape of a type that cannot be drawn leaves none.
  steps.frames.push_back(f);
  steps.shapes.push_back(PointerShapeInfo{3, 1, 1, 4, 0, 0});
  EXPECT_EQ(capture().value(), Captured::frame);
  EXPECT_FALSE(state.pointer.shape);
}

TEST(PointerImage, ShapeTypesChooseTheirConversion) {
  const std::vector<std::uint8_t> bytes = {0x00, 0xFF, 0x40, 0x80};
  struct Case { std::uint32_t type; bool image; std::uint32_t height; };
  const Case cases[] = {
      {1, true, 1},   // monochrome: 1 x 2 reported, one row
      {2, true, 1},   // colour
      {4, true, 1},   // masked colour
      {0, false, 0}, {3, false, 0}, {8, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::uint32_t reported_height = c.type == 1 ? 2 : 1;
    auto image = pointer_image(PointerShapeInfo{c.type, 1, reported_height, c.type == 1 ? 1u : 4u,
                                                -1, -2},
                               bytes);
    ASSERT_EQ(image.has_value(), c.image);
    if (!image) continue;
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->hotspot_x, 0);
    EXPECT_EQ(image->hotspot_y, 0);
  }
  // A shape that lies about its size gives nothing.
  EXPECT_FALSE(pointer_image(PointerShapeInfo{2, 2, 1, 8, 0, 0}, bytes));
}

TEST_F(DuplicationFlow, LostAccessDropsTheDuplicationAndTheNextCallReopensIt) {
  for (std::uint32_t code : {0x887A0026u, 0x887A0001u}) {
    SCOPED_TRACE(code);
    steps.calls.clear();
    steps.diagnostics.clear();
    steps.frames.push_back(failed_acquire(code));
    auto result = capture();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, Captured::nothing);
    EXPECT_THAT(steps.calls, ElementsAre("acquire 0", "release duplication"));
    EXPECT_FALSE(state.duplication_open);
    char expected[80];
    std::snprintf(expected, sizeof expected, "desktop duplication lost (code (0x%08X)); recreating",
                  code);
    EXPECT_THAT(steps.diagnostics, ElementsAre(expected));

    steps.calls.clear();
    steps.frames.push_back(desktop_frame());
    EXPECT_EQ(capture().value(), Captured::frame);
    EXPECT_THAT(steps.calls,
                ElementsAre("duplicate", "acquire 0", "copy", "release frame", "produce"));
  }
}

TEST_F(DuplicationFlow, AFailedReopenWaitsAndYieldsNoFrameAndNoError) {
  steps.frames.push_back(failed_acquire(0x887A0026u));
  ASSERT_TRUE(capture());
  steps.calls.clear();
  steps.duplicate_results = {hr::kInvalidArg, hr::kNotCurrentlyAvailable,
                             static_cast<std::int32_t>(0x80070005u)};
  for (int i = 0; i < 3; ++i) {
    auto result = capture(true, 25);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, Captured::nothing);
  }
  EXPECT_THAT(steps.calls, ElementsAre("duplicate", "sleep 25", "duplicate", "sleep 25",
                                       "duplicate", "sleep 25"));
  steps.calls.clear();
  steps.frames.push_back(desktop_frame());
  EXPECT_EQ(capture().value(), Captured::frame);
}

TEST_F(DuplicationFlow, OtherAcquireFailuresAreErrorsWithoutARelease) {
  steps.frames.push_back(failed_acquire(0x887A0005u));
  auto result = capture();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain_text(), "AcquireNextFrame: code (0x887A0005)");
  EXPECT_THAT(steps.calls, ElementsAre("acquire 0"));
}

TEST_F(DuplicationFlow, AFailedCopyReleasesTheFrameAndReturnsItsError) {
  steps.frames.push_back(desktop_frame());
  steps.copy_results.push_back(std::unexpected(Error("No such interface supported (0x80004002)")));
  auto result = capture();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain_text(), "No such interface supported (0x80004002)");
  EXPECT_THAT(steps.calls, ElementsAre("acquire 0", "copy", "release frame"));
  EXPECT_FALSE(state.has_frame);
}

TEST_F(DuplicationFlow, AModeChangeProducesNothingUntilANewImageArrives) {
  take_image();
  steps.frames.push_back(failed_acquire(0x887A0026u));
  ASSERT_TRUE(capture());
  steps.mode = {2560, 1440, 1};
  steps.calls.clear();
  EXPECT_EQ(capture(true).value(), Captured::nothing);  // re-open, then a time-out
  EXPECT_THAT(steps.calls, ElementsAre("duplicate", "setup 2560x1440 r1", "acquire 0"));
  EXPECT_EQ(state.desktop_width, 2560u);
  EXPECT_FALSE(state.has_frame);
  steps.frames.push_back(desktop_frame());
  EXPECT_EQ(capture().value(), Captured::frame);
}

TEST_F(DuplicationFlow, AFailedRebuildIsRetriedAtTheNextReopen) {
  take_image();
  steps.frames.push_back(failed_acquire(0x887A0026u));
  ASSERT_TRUE(capture());
  steps.mode = {2560, 1440, 1};
  steps.setup_results.push_back(
      std::unexpected(HrFailure{Error("video processor", Error("code (0x8007000E)")),
                                static_cast<std::int32_t>(0x8007000Eu)}));
  steps.calls.clear();
  EXPECT_EQ(capture(true).value(), Captured::nothing);
  EXPECT_THAT(steps.calls, ElementsAre("duplicate", "setup 2560x1440 r1", "release duplication",
                                       "sleep 0"));
  EXPECT_FALSE(state.duplication_open);
  EXPECT_FALSE(state.has_processor);
  // The size of the processor that exists is kept; the new one is taken only once built.
  EXPECT_EQ(state.desktop_width, 1920u);
  EXPECT_EQ(state.desktop_height, 1080u);

  // The next re-open must not take the new size for granted and stream the old processor.
  steps.calls.clear();
  EXPECT_EQ(capture(true).value(), Captured::nothing);
  EXPECT_THAT(steps.calls, ElementsAre("duplicate", "setup 2560x1440 r1", "acquire 0"));
  EXPECT_EQ(state.desktop_width, 2560u);
  EXPECT_EQ(state.desktop_height, 1440u);

  // Even when the mode went back to the old size meanwhile, the half-replaced textures are rebuilt.
  steps.frames.push_back(failed_acquire(0x887A0026u));
  ASSERT_TRUE(capture());
  steps.mode = {1920, 1080, 1};
  steps.setup_results.push_back(std::unexpected(HrFailure{Error("no output view"), 0}));
  ASSERT_TRUE(capture());
  steps.calls.clear();
  steps.mode = {2560, 1440, 1};
  ASSERT_TRUE(capture());
  EXPECT_THAT(steps.calls, ElementsAre("duplicate", "setup 2560x1440 r1", "acquire 0"));
}

TEST_F(DuplicationFlow, ARotationChangeOfTheSameSizeRebuildsTheProcessor) {
  steps.frames.push_back(failed_acquire(0x887A0026u));
  ASSERT_TRUE(capture());
  steps.mode = {1920, 1080, 3};
  steps.calls.clear();
  ASSERT_TRUE(capture());
  EXPECT_THAT(steps.calls, ElementsAre("duplicate", "setup 1920x1080 r3", "acquire 0"));
  EXPECT_EQ(state.rotation, 3u);
}

}  // namespace
}  // namespace zelvane
