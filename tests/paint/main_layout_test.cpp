#include "win/paint/main_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zelvane::paint {
namespace {

struct MetricsCase {
  const char* name;
  std::int32_t width_dip;
  std::int32_t height_dip;
  bool downloads_hidden;
  MainLayout expected;
};

TEST(MainLayout, MetricsFromClientSize) {
  const MetricsCase cases[] = {
      {"first size", 1120, 720, false, {1120, 720, 540, 592, 500, 214, 326, 548, 620, 310, 568, 646}},
      {"downloads row given to the list", 1120, 720, true, {1120, 720, 540, 592, 500, 214, 354, 576, 620, 310, 568, 646}},
      {"truncated list width", 944, 561, false, {944, 561, 449, 501, 415, 214, 167, 389, 461, 222, 480, 487}},
      {"minimised", 0, 0, false, {0, 0, -41, 11, -39, 214, 80, 302, -100, -250, 8, -74}},
      {"short keeps the list at 80", 1120, 300, false, {1120, 300, 540, 592, 500, 214, 80, 302, 200, 310, 568, 226}},
      {"tall grows the list", 1120, 1200, false, {1120, 1200, 540, 592, 500, 214, 806, 1028, 1100, 310, 568, 1126}},
  };
  // 192 DPI: odd DIP sizes survive the round trip through pixels.
  for (const std::uint32_t dpi : {96u, 192u}) {
    for (const MetricsCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << dpi);
      const MainLayout m = main_layout_metrics(dip(c.width_dip, dpi), dip(c.height_dip, dpi), dpi, c.downloads_hidden);
      EXPECT_EQ(m, c.expected);
    }
  }
}

TEST(MainLayout, PixelSizeBelowOneDipTruncates) {
  // 1681 pixels at 144 DPI are 1120.67 DIP.
  EXPECT_EQ(main_layout_metrics(1681, 1081, 144, false).width, 1120);
  EXPECT_EQ(main_layout_metrics(1681, 1081, 144, false).height, 720);
}

const ControlPlace* place_of(const std::array<ControlPlace, kLaidOutControls>& places, int id) {
  for (const ControlPlace& p : places) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

TEST(MainLayout, ControlPlacesAtTheFirstSize) {
  const auto places = main_control_places(main_layout_metrics(1120, 720, 96, false), 96);
  const ControlPlace expected[] = {
      {105, 816, 28, 32, 40},   {115, 854, 28, 180, 180}, {106, 1048, 24, 44, 44}, {100, 28, 214, 540, 326},
      {111, 28, 548, 410, 36},  {112, 452, 548, 116, 36}, {110, 426, 128, 142, 40}, {108, 28, 650, 150, 40},
      {102, 890, 296, 178, 44}, {103, 712, 296, 178, 44}, {104, 712, 372, 356, 180}, {114, 616, 430, 452, 36},
      {101, 310, 646, 242, 48}, {113, 568, 646, 242, 48}, {109, 28, 592, 540, 24},
  };
  ASSERT_EQ(places.size(), std::size(expected));
  for (std::size_t i = 0; i < places.size(); ++i) EXPECT_EQ(places[i], expected[i]) << "row " << i;
  // The manual-connection button is never placed: every layout hides it.
  EXPECT_EQ(place_of(places, 107), nullptr);
}

TEST(MainLayout, PlacesScaleWithTheDpi) {
  const auto at96 = main_control_places(main_layout_metrics(1120, 720, 96, false), 96);
  const auto at144 = main_control_places(main_layout_metrics(1680, 1080, 144, false), 144);
  for (std::size_t i = 0; i < at96.size(); ++i) {
    SCOPED_TRACE(at96[i].id);
    EXPECT_EQ(at144[i].id, at96[i].id);
    // Each of x, y, width and height is converted on its own, truncated: 3/2 of the DIP value.
    EXPECT_EQ(at144[i].x, at96[i].x * 3 / 2);
    EXPECT_EQ(at144[i].y, at96[i].y * 3 / 2);
    EXPECT_EQ(at144[i].width, at96[i].width * 3 / 2);
    EXPECT_EQ(at144[i].height, at96[i].height * 3 / 2);
  }
  // 120 DPI: 178 DIP become 222.5, truncated to 222, and x 890 becomes 1112.5 -> 1112.
  const auto at120 = main_control_places(main_layout_metrics(1400, 900, 120, false), 120);
  EXPECT_EQ(*place_of(at120, 102), (ControlPlace{102, 1112, 370, 222, 55}));
}

TEST(MainLayout, MinimisedWindowStillGivesPlaces) {
  const auto places = main_control_places(main_layout_metrics(0, 0, 96, false), 96);
  EXPECT_EQ(*place_of(places, 100), (ControlPlace{100, 28, 214, -41, 80}));
  EXPECT_EQ(*place_of(places, 104), (ControlPlace{104, 131, 372, -183, 180}));
}

TEST(MainLayout, MinimumAndFirstClientSize) {
  struct Case {
    std::uint32_t dpi;
    Point min;
    Point first;
  };
  const Case cases[] = {{96, {960, 600}, {1120, 720}}, {144, {1440, 900}, {1680, 1080}}, {120, {1200, 750}, {1400, 900}},
                        {101, {1010, 631}, {1178, 757}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(main_min_client_size(c.dpi), c.min);
    EXPECT_EQ(main_initial_client_size(c.dpi), c.first);
  }
}

TEST(MainLayout, FirstWindowFitsTheWorkArea) {
  struct Case {
    const char* name;
    Rect created;
    Point minimum;
    Rect work_area;
    Rect expected;
  };
  // 1120 x 720 DIP with its frame is 1136 x 759 pixels at 96 DPI and 1690 x 1094 at 144 DPI; the
  // smallest client area, 960 x 600 DIP, is 976 x 639 and 1450 x 914 with the frame.
  const Case cases[] = {
      {"fits where it was made", {26, 26, 1162, 785}, {976, 639}, {0, 0, 1920, 1040}, {26, 26, 1162, 785}},
      {"150 % on 1920 x 1080: as tall as the screen", {0, 0, 1690, 1094}, {1450, 914}, {0, 0, 1920, 1080},
       {0, 0, 1690, 1080}},
      {"150 % above a taskbar", {0, 0, 1690, 1094}, {1450, 914}, {0, 0, 1920, 1040}, {0, 0, 1690, 1040}},
      {"its size fits, its place crosses the bottom", {26, 26, 1162, 785}, {976, 639}, {0, 0, 1280, 760},
       {26, 1, 1162, 760}},
      {"taskbar at the top", {0, 0, 1136, 759}, {976, 639}, {0, 40, 1920, 1080}, {0, 40, 1136, 799}},
      {"narrow and short: both shrink", {10, 10, 1690, 1094}, {1450, 914}, {0, 0, 1600, 1000},
       {0, 0, 1600, 1000}},
      {"never below the minimum", {0, 0, 1690, 1094}, {1450, 914}, {0, 0, 1280, 680}, {0, 0, 1450, 914}},
      {"a monitor left of the primary", {-1894, 26, -204, 1120}, {1450, 914}, {-1920, 0, 0, 1040},
       {-1894, 0, -204, 1040}},
      {"a monitor right of the primary, past its right edge", {3000, 0, 4690, 1094}, {1450, 914},
       {1920, 0, 3840, 1080}, {2150, 0, 3840, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect r = fit_first_window(c.created, c.minimum, c.work_area);
    EXPECT_EQ(r, c.expected) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

}  // namespace
}  // namespace zelvane::paint
