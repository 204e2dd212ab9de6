/*
 * Pins the exact JSON text of outgoing control messages and the checks made on incoming ones.
 * Messages are compared as whole strings, so a renamed key, a changed order or added whitespace
 * fails a test. Rejected hellos are matched on their error text too, which makes those strings
 * part of the contract.
 */
#include "wire/control.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

// Skips the four-byte length header, so the frame must hold at least four bytes.
std::string text_of(const Bytes& frame) { return std::string(frame.begin() + 4, frame.end()); }

TEST(ControlMessages, SentFormsAreCompactWithKeysInByteOrder) {
  Bytes welcome = *encode_control(welcome_message());
  // The welcome text is 33 bytes long, hence 0x21 in the last header byte.
  EXPECT_EQ(Bytes(welcome.begin(), welcome.begin() + 4), (Bytes{0, 0, 0, 0x21}));
  EXPECT_EQ(text_of(welcome), R"({"min":1,"pv":3,"type":"welcome"})");
  EXPECT_EQ(dump_compact(stream_config_message(1920, 1080, 30)),
            R"({"codec":"h264","framesPerSecond":30,"height":1080,"type":"streamConfig","width":1920})");
  EXPECT_EQ(dump_compact(ping_message(42)), R"({"t":42,"type":"ping"})");
  EXPECT_EQ(dump_compact(pong_message(7, *parse_json(R"({"type":"ping","t":12345})"))),
            R"({"mt":7,"t":12345,"type":"pong"})");
  // A ping without "t" still gets a pong, with null in its place.
  EXPECT_EQ(dump_compact(pong_message(7, *parse_json(R"({"type":"ping"})"))),
            R"({"mt":7,"t":null,"type":"pong"})");
  // The echoed value may be any JSON; keys of nested objects come out sorted as well, so "a" moves
  // ahead of "b".
  EXPECT_EQ(dump_compact(pong_message(7, *parse_json(R"({"type":"ping","t":{"b":[1.5,"x"],"a":null}})"))),
            R"({"mt":7,"t":{"a":null,"b":[1.5,"x"]},"type":"pong"})");
  EXPECT_EQ(dump_compact(pair_request_message("c", "PC", "n")),
            R"({"credential":"c","name":"PC","nonce":"n","type":"pairRequest"})");
}

TEST(ParseHello, PanelSizeMustBeAPlainIntegerInRange) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: accepted
  };
  for (const Case& c : {
           // 1 and 32768 are both accepted, as the range includes its ends. 1920.0 and 1e3 are
           // refused although their values are whole, because only plain integer notation counts.
           Case{R"({"type":"hello","pixelsWide":1,"pixelsHigh":32768})", nullptr},
           Case{R"({"type":"hello","pixelsWide":1920.0,"pixelsHigh":1080})", "Invalid receiver panel size"},
           Case{R"({"type":"hello","pixelsWide":-1,"pixelsHigh":1080})", "Invalid receiver panel size"},
           Case{R"({"type":"hello","pixelsWide":"1920","pixelsHigh":1080})", "Invalid receiver panel size"},
           Case{R"({"type":"hello","pixelsWide":0,"pixelsHigh":1080})", "Invalid receiver panel size"},
           Case{R"({"type":"hello","pixelsWide":32769,"pixelsHigh":1080})", "Invalid receiver panel size"},
           Case{R"({"type":"hello","pixelsWide":1e3,"pixelsHigh":1080})", "Invalid receiver panel size"},
           Case{R"({"type":"hello","pixelsHigh":1080})", "Invalid receiver panel size"},
           Case{R"({"type":"Hello","pixelsWide":1920,"pixelsHigh":1080})", "Receiver did not send hello"},
           Case{R"(["hello"])", "Receiver did not send hello"},
           Case{R"("hello")", "Receiver did not send hello"},
       }) {
    auto r = parse_hello(*parse_json(c.json));
    if (c.error == nullptr) {
      ASSERT_TRUE(r.has_value()) << c.json;
      EXPECT_EQ(r->pixels_wide, 1u);
      EXPECT_EQ(r->pixels_high, 32768u);
    } else {
      ASSERT_FALSE(r.has_value()) << c.json;
      EXPECT_EQ(r.error().message(), c.error) << c.json;
    }
  }
}

TEST(IsValidNonce, SixtyFourHexDigitsInAnyCase) {
  std::string good = std::string(32, 'a') + std::string(32, 'F');
  // Success hands back the nonce itself with its letter case unchanged, not just a yes.
  EXPECT_EQ(is_valid_nonce(good), good);
  EXPECT_FALSE(is_valid_nonce(std::nullopt));
  EXPECT_FALSE(is_valid_nonce(good.substr(1)));
  EXPECT_FALSE(is_valid_nonce(good + "0"));
  std::string with_g = good;
  with_g[10] = 'g';
  EXPECT_FALSE(is_valid_nonce(with_g));
}

TEST(UnixMillis, TruncatesAndClampsBefore1970) {
  // The result is unsigned, so a negative time must become 0 rather than wrap to a huge value.
  EXPECT_EQ(unix_millis_from_micros(-1), 0u);
  EXPECT_EQ(unix_millis_from_micros(1'999), 1u);
  EXPECT_EQ(unix_millis_from_micros(1'700'000'000'123'456), 1'700'000'000'123u);
  EXPECT_GT(unix_millis_now(), 1'600'000'000'000u);
}

}  // namespace
}  // namespace zelvane
