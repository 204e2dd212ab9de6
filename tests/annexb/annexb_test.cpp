#include "annexb/annexb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace zelvane::annexb {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct ScanCase {
  std::string name;
  Bytes bytes;
  std::vector<StartCode> codes;
  std::vector<std::uint8_t> types;
};

class StartCodeScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(StartCodeScan, FindsCodesAndTypes) {
  const ScanCase& c = GetParam();
  const auto codes = find_start_codes(c.bytes);
  EXPECT_EQ(codes, c.codes);
  EXPECT_EQ(nal_types(c.bytes, codes), c.types);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartCodeScan,
    ::testing::Values(
        ScanCase{"three_byte", {0, 0, 1, 0x65}, {{0, 3}}, {5}},
        ScanCase{
            "four_then_three", {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68}, {{0, 4}, {6, 9}}, {7, 8}},
        // Only the last zero of a run joins the start code.
        ScanCase{"long_zero_run", {0, 0, 0, 0, 1, 0x65}, {{1, 5}}, {5}},
        ScanCase{"empty", {}, {}, {}}, ScanCase{"two_bytes", {0, 0}, {}, {}},
        ScanCase{"no_start_code", {0, 1, 0, 0, 2, 0x65, 0, 0}, {}, {}},
        // A start code at the very end counts, but has no type.
        ScanCase{"code_at_end", {0, 0, 1}, {{0, 3}}, {}},
        ScanCase{
            "trailing_code_after_unit", {0, 0, 0, 1, 0x41, 0x9A, 0, 0, 1}, {{0, 4}, {6, 9}}, {1}},
        // The scan resumes at the header byte, so 00 00 01 00 00 01 is two codes back to back,
        // the first with a header byte of 00.
        ScanCase{"back_to_back", {0, 0, 1, 0, 0, 1, 0x09}, {{0, 3}, {3, 6}}, {0, 9}},
        // The header's upper bits (forbidden bit, nal_ref_idc) are masked off.
        ScanCase{"masked_type", {0, 0, 1, 0xE5}, {{0, 3}}, {5}},
        ScanCase{"code_not_at_front", {0xAA, 0xBB, 0, 0, 1, 0x06}, {{2, 5}}, {6}}),
    [](const auto& info) { return info.param.name; });

TEST(KeyframeDetection, FindsIdrAnywhereAndOnlyIdr) {
  EXPECT_TRUE(is_keyframe(Bytes{0, 0, 0, 1, 0x65, 0x88}));
  EXPECT_TRUE(is_keyframe(Bytes{0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x65, 0x88}));
  EXPECT_TRUE(is_keyframe(Bytes{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65}));
  EXPECT_FALSE(is_keyframe(Bytes{0, 0, 0, 1, 0x41, 0x9A}));
  EXPECT_FALSE(is_keyframe(Bytes{0x65, 0x65}));  // IDR byte values without a start code
  EXPECT_FALSE(is_keyframe(Bytes{0, 0, 1}));
}

TEST(ParameterSetDetection, NeedsBothSets) {
  EXPECT_TRUE(has_parameter_sets(Bytes{0, 0, 1, 0x67, 0, 0, 1, 0x68}));
  EXPECT_FALSE(has_parameter_sets(Bytes{0, 0, 1, 0x67, 0, 0, 1, 0x65}));
  EXPECT_FALSE(has_parameter_sets(Bytes{0, 0, 1, 0x68}));
  EXPECT_FALSE(has_parameter_sets(Bytes{}));
}

const Bytes kHeader = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE};

struct InsertCase {
  std::string name;
  Bytes unit;
  Bytes header;
  Bytes expected;
};

class ParameterSetInsertion : public ::testing::TestWithParam<InsertCase> {};

TEST_P(ParameterSetInsertion, PlacesHeader) {
  const InsertCase& c = GetParam();
  EXPECT_EQ(insert_parameter_sets(c.unit, c.header), c.expected);
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kAud = {0, 0, 0, 1, 0x09, 0xF0};
const Bytes kIdr = {0, 0, 1, 0x65, 0x88, 0x84};

INSTANTIATE_TEST_SUITE_P(
    Table, ParameterSetInsertion,
    ::testing::Values(
        InsertCase{"after_delimiter", cat({kAud, kIdr}), kHeader, cat({kAud, kHeader, kIdr})},
        InsertCase{"at_front", kIdr, kHeader, cat({kHeader, kIdr})},
        InsertCase{"delimiter_only", kAud, kHeader, cat({kAud, kHeader})},
        InsertCase{"no_start_code", Bytes{0xAB, 0xCD}, kHeader, cat({kHeader, {0xAB, 0xCD}})},
        // A first start code with nothing after it is no delimiter.
        InsertCase{"bare_start_code", Bytes{0, 0, 1}, kHeader, cat({kHeader, {0, 0, 1}})},
        InsertCase{"empty_header", cat({kAud, kIdr}), Bytes{}, cat({kAud, kIdr})},
        // Parameter sets already there stay, even when the stored header differs.
        InsertCase{"already_has_sets", cat({{0, 0, 1, 0x67, 0x64, 0, 0, 1, 0x68, 0xEE}, kIdr}),
                   kHeader, cat({{0, 0, 1, 0x67, 0x64, 0, 0, 1, 0x68, 0xEE}, kIdr})},
        InsertCase{"sps_without_pps", cat({{0, 0, 1, 0x67, 0x64}, kIdr}), kHeader,
                   cat({kHeader, {0, 0, 1, 0x67, 0x64}, kIdr})}),
    [](const auto& info) { return info.param.name; });

struct NormalizeCase {
  std::string name;
  Bytes in;
  Bytes out;
};

class StartCodeNormalization : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(StartCodeNormalization, MakesEveryCodeFourBytes) {
  EXPECT_EQ(normalize_start_codes(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartCodeNormalization,
    ::testing::Values(NormalizeCase{"two_short",
                                    {0, 0, 1, 0x67, 0, 0, 1, 0x68},
                                    {0, 0, 0, 1, 0x67, 0, 0, 0, 1, 0x68}},
                      NormalizeCase{"already_long",
                                    {0, 0, 0, 1, 0x67, 0, 0, 0, 1, 0x68},
                                    {0, 0, 0, 1, 0x67, 0, 0, 0, 1, 0x68}},
                      NormalizeCase{"no_code", {1, 2, 3, 4}, {1, 2, 3, 4}},
                      NormalizeCase{"empty", {}, {}},
                      NormalizeCase{"mixed_keeps_leading_bytes",
                                    {0xAA, 0, 0, 1, 0x65, 0, 0, 0, 1, 0x41},
                                    {0xAA, 0, 0, 0, 1, 0x65, 0, 0, 0, 1, 0x41}},
                      // The extra zero of a long run stays before the code, as it was.
                      NormalizeCase{"zero_run_then_short",
                                    {0, 0, 0, 0, 1, 0x65, 0, 0, 1, 0x41},
                                    {0, 0, 0, 0, 1, 0x65, 0, 0, 0, 1, 0x41}},
                      NormalizeCase{"code_at_end",
                                    {0, 0, 0, 1, 0x65, 0x11, 0, 0, 1},
                                    {0, 0, 0, 1, 0x65, 0x11, 0, 0, 0, 1}}),
    [](const auto& info) { return info.param.name; });

TEST(StartCodeNormalization, UnchangedUnitKeepsItsStorage) {
  Bytes unit = {0, 0, 0, 1, 0x65, 0x88};
  const std::uint8_t* storage = unit.data();
  const Bytes out = normalize_start_codes(std::move(unit));
  EXPECT_EQ(out.data(), storage);
}

TEST(StartCodeNormalization, InsertedHeaderEndsUpWithLongCodes) {
  // The encoder's order: insert the stored header, then normalise the whole unit.
  const Bytes header = {0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE};
  const Bytes unit = normalize_start_codes(insert_parameter_sets(cat({kAud, kIdr}), header));
  EXPECT_EQ(unit, cat({kAud,
                       {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE},
                       {0, 0, 0, 1, 0x65, 0x88, 0x84}}));
  for (const StartCode& code : find_start_codes(unit)) EXPECT_EQ(code.length(), 4u);
  EXPECT_THAT(nal_types(unit, find_start_codes(unit)), ElementsAre(9, 7, 8, 5));
}

TEST(StartCodeScan, TypesSkipCodesPastTheEnd) {
  const Bytes bytes = {0, 0, 1, 0x65};
  const std::vector<StartCode> codes = {{0, 3}, {2, 9}};
  EXPECT_THAT(nal_types(bytes, codes), ElementsAre(5));
  EXPECT_THAT(nal_types(Bytes{}, codes), IsEmpty());
}

}  // namespace
}  // namespace zelvane::annexb
