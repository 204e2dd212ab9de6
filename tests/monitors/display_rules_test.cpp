#include "win/monitors/display_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace zelvane::win {
namespace {

// "WBZ" as an EDID manufacturer id: W=23, B=2, Z=26.
constexpr std::uint16_t kWbz = (23 << 10) | (2 << 5) | 26;
constexpr std::uint16_t kWbzSwapped = static_cast<std::uint16_t>((kWbz << 8) | (kWbz >> 8));

TEST(DisplayIdentity, TheMarkerIsBuiltFromTheEdidIds) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", kEdidProductCode);
  EXPECT_EQ(kDevicePathMarker, "#" + std::string(kEdidManufacturerLetters) + hex + "#");
  EXPECT_EQ(kVirtualMonitorName.size(), 10u);
  EXPECT_EQ(edid_manufacturer_letters(kWbz), "WBZ");
}

TEST(DisplayIdentity, VirtualOutputsAreRecognisedByNamePathOrEdid) {
  const EdidIds none;
  const struct {
    const char* name;
    std::string friendly;
    std::string path;
    EdidIds edid;
    bool expected;
  } cases[] = {
      {"exact monitor name", "VDD by WBZ", "", none, true},
      {"ASCII blanks around", "  VDD by WBZ\t\r\n", "", none, true},
      {"Unicode spaces around", "\xC2\xA0\xE3\x80\x80VDD by WBZ\xE2\x80\xAF\xC2\x85", "", none, true},
      {"lower-case name", "vdd by wbz", "", none, false},
      {"longer name", "VDD by WBZ 2", "", none, false},
      {"blank inside changed", "VDD  by WBZ", "", none, false},
      {"marker in path", "Generic PnP Monitor",
       "\\\\?\\DISPLAY#WBZ1337#5&1a2b3c&0&UID256#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", none, true},
      {"marker in lower case", "", "\\\\?\\display#wbz1337#4&abc", none, true},
      {"other product in path", "", "\\\\?\\DISPLAY#WBZ1338#4&abc", none, false},
      {"marker without closing #", "", "\\\\?\\DISPLAY#WBZ1337", none, false},
      {"EDID letters as reported", "", "", {true, kWbz, 0x1337}, true},
      {"EDID letters byte-swapped", "", "", {true, kWbzSwapped, 0x1337}, true},
      {"EDID bit 15 ignored", "", "", {true, static_cast<std::uint16_t>(kWbz | 0x8000), 0x1337}, true},
      {"EDID ids not valid", "", "", {false, kWbz, 0x1337}, false},
      {"EDID other product", "", "", {true, kWbz, 0x1338}, false},
      {"EDID other maker", "", "", {true, 0x10AC, 0x1337}, false},
      {"nothing known", "", "", none, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_virtual_display(c.friendly, c.path, c.edid), c.expected) << c.name;
  }
}

TEST(DisplayIdentity, EdidIdsCountOnlyWithTheirValidFlag) {
  const struct {
    std::uint32_t flags;
    bool valid;
  } cases[] = {{0x0, false}, {0x1, false}, {0x2, false}, {0x3, false},
               {0x4, true},  {0x7, true},  {0x8, false}, {0xFFFFFFFB, false}};
  for (const auto& c : cases) {
    const EdidIds ids = edid_ids(c.flags, kWbz, 0x1337);
    EXPECT_EQ(ids, (EdidIds{c.valid, kWbz, 0x1337})) << std::hex << c.flags;
    EXPECT_EQ(is_virtual_display("", "", ids), c.valid) << std::hex << c.flags;
  }
}

TEST(DisplayIdentity, PnpLettersMapOutOfRangeCodesToQuestionMarks) {
  EXPECT_EQ(pnp_letters(1, 26, 13), "AZM");
  EXPECT_EQ(pnp_letters(0, 27, 31), "???");
  EXPECT_EQ(edid_manufacturer_letters(0), "???");
}

TEST(DriverHardwareIds, MatchWholeIdsIgnoringAsciiCase) {
  const struct {
    std::vector<std::string> ids;
    bool expected;
  } cases[] = {
      {{"Root\\WbzVDD"}, true},
      {{"ROOT\\WBZVDD"}, true},
      {{"wbzvdd"}, true},
      {{"Root\\Other", "WbzVDD"}, true},
      {{"root\\wbzvdd2"}, false},
      {{"root\\wbzvdd "}, false},
      {{"xroot\\wbzvdd"}, false},
      {{"Root/WbzVDD"}, false},
      {{"ZELVANEVDD"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_driver_hardware_id(c.ids), c.expected) << (c.ids.empty() ? "" : c.ids[0]);
  }
}

std::vector<std::uint8_t> utf16le(std::u16string_view units, std::size_t buffer_size) {
  std::vector<std::uint8_t> bytes(buffer_size, 0);
  for (std::size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  return bytes;
}

TEST(MultiStrings, AZeroFilledPropertyBufferGivesItsIdsOnly) {
  const auto buffer =
      utf16le(std::u16string(u"Root\\WbzVDD\0WbzVDD\0\0", 20), kHardwareIdBufferBytes);
  const std::u16string units = bytes_to_u16(buffer);
  EXPECT_EQ(units.size(), kHardwareIdBufferBytes / 2);
  EXPECT_EQ(split_multi_sz(units), (std::vector<std::string>{"Root\\WbzVDD", "WbzVDD"}));
  EXPECT_TRUE(is_driver_hardware_id(split_multi_sz(units)));
}

TEST(MultiStrings, PiecesAreCutAtEveryNul) {
  const struct {
    std::u16string units;
    std::vector<std::string> expected;
  } cases[] = {
      {std::u16string(u"a\0\0b\0", 5), {"a", "b"}},
      {std::u16string(u"\0\0\0", 3), {}},
      {u"last without NUL", {"last without NUL"}},
      {std::u16string(u"x\0y", 3), {"x", "y"}},
      {{u'a', char16_t(0xD800), u'\0', u'\u00E9'}, {"a\xEF\xBF\xBD", "\xC3\xA9"}},
      {u"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_multi_sz(c.units), c.expected);
}

TEST(MultiStrings, BytesPairUpLittleEndianAndAnOddByteIsDropped) {
  const std::array<std::uint8_t, 5> bytes{0x41, 0x00, 0x3D, 0x6C, 0x7F};
  EXPECT_EQ(bytes_to_u16(bytes), (std::u16string{u'A', u'\u6C3D'}));
  EXPECT_EQ(bytes_to_u16(std::span<const std::uint8_t>{}), u"");
}

TEST(PathNamesLookup, FirstPathOfASourceSpeaksForItAndNamesMatchExactly) {
  const std::vector<PathNames> paths = {
      {"\\\\.\\DISPLAY1", "Dell U2720Q", "path-a", {}},
      {"\\\\.\\DISPLAY2", "VDD by WBZ", "path-b", {true, kWbz, 0x1337}},
      {"\\\\.\\DISPLAY2", "Clone twin", "path-c", {}},
  };
  const PathNames* clone = find_path_names(paths, "\\\\.\\DISPLAY2");
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->friendly_name, "VDD by WBZ");
  EXPECT_EQ(find_path_names(paths, "\\\\.\\display1"), nullptr);
  EXPECT_EQ(find_path_names(paths, "\\\\.\\DISPLAY3"), nullptr);
  EXPECT_EQ(find_path_names({}, "\\\\.\\DISPLAY1"), nullptr);
}

TEST(Placement, RectanglesOverlapOnlyWhenTheyShareArea) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    const char* name;
    Rect a, b;
    bool expected;
  } cases[] = {
      {"same place", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true},
      {"touching right edge", {0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, false},
      {"touching bottom edge", {0, 0, 1920, 1080}, {0, 1080, 1920, 1080}, false},
      {"one pixel in", {0, 0, 1920, 1080}, {1919, 1079, 10, 10}, true},
      {"left of", {-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}, false},
      {"inside", {0, 0, 3840, 2160}, {100, 100, 10, 10}, true},
      {"sums past 32 bits", {kMax - 10, 0, 100, 100}, {kMin, 0, 100, 100}, false},
      {"far corner", {kMax - 10, kMax - 10, 100, 100}, {kMax - 5, kMax - 5, 1, 1}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rects_overlap(c.a, c.b), c.expected) << c.name;
    EXPECT_EQ(rects_overlap(c.b, c.a), c.expected) << c.name << " (swapped)";
  }
}

TEST(Placement, RightEdgeIsTheLargestRightSide) {
  EXPECT_EQ(right_edge({}), 0);
  const std::vector<OutputPlace> outputs = {
      {"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}},
      {"\\\\.\\DISPLAY2", {-2560, 0, 2560, 1440}},
      {"\\\\.\\DISPLAY3", {1920, -200, 1280, 1024}},
  };
  EXPECT_EQ(right_edge(outputs), 3200);
  const std::vector<OutputPlace> left_only = {{"\\\\.\\DISPLAY2", {-2560, 0, 1280, 1440}}};
  EXPECT_EQ(right_edge(left_only), -1280);
}

TEST(ModeChoice, PrefersTheFirst1080p60ElseModeZero) {
  using Modes = std::vector<DisplayMode>;
  const struct {
    const char* name;
    Modes modes;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {"no modes", {}, std::nullopt},
      {"mode 0 preferred", {{1920, 1080, 60}, {1920, 1080, 60}}, 0},
      {"preferred later", {{800, 600, 60}, {1920, 1080, 30}, {1920, 1080, 60}, {1920, 1080, 60}}, 2},
      {"none preferred", {{800, 600, 30}, {1920, 1080, 59}, {1080, 1920, 60}}, 0},
      {"only mode 0", {{1366, 768, 30}}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> asked;
    auto mode_at = [&](std::uint32_t i) -> std::optional<DisplayMode> {
      asked.push_back(i);
      if (i < c.modes.size()) return c.modes[i];
      return std::nullopt;
    };
    EXPECT_EQ(choose_mode_index(mode_at), c.expected) << c.name;
    // Reading stops at the first preferred mode.
    if (c.expected && *c.expected > 0) {
      EXPECT_EQ(asked.back(), *c.expected) << c.name;
    }
  }
}

TEST(DpiAwareness, TheFirstAcceptedContextIsEnteredAndTheOriginalIsKeptForRestoring) {
  // Contexts are handles; three distinct addresses stand in for them. A thread that refuses
  // version 2 is Windows 10 before version 1703, or Wine.
  const int original = 0, v2 = 0, v1 = 0;
  const std::array<const int*, 2> wanted = {&v2, &v1};
  const struct {
    const char* name;
    std::vector<const int*> accepted;
    std::vector<const int*> tried;
    const int* thread_after;
    const int* result;
  } cases[] = {
      {"version 2 accepted: version 1 never tried", {&v2, &v1}, {&v2}, &v2, &original},
      {"version 2 refused", {&v1}, {&v2, &v1}, &v1, &original},
      {"both refused: nothing to put back", {}, {&v2, &v1}, &original, nullptr},
  };
  for (const auto& c : cases) {
    const int* thread = &original;
    std::vector<const int*> tried;
    auto set = [&](const int* context) -> const int* {
      tried.push_back(context);
      if (std::find(c.accepted.begin(), c.accepted.end(), context) == c.accepted.end()) {
        return nullptr;
      }
      return std::exchange(thread, context);
    };
    EXPECT_EQ(enter_first_accepted(std::span<const int* const>(wanted), set), c.result) << c.name;
    EXPECT_EQ(tried, c.tried) << c.name;
    EXPECT_EQ(thread, c.thread_after) << c.name;
  }
}

}  // namespace
}  // namespace zelvane::win
