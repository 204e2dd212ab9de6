/*
 * Checks how session errors and events become what a user or a log reads. The first test maps
 * socket errors to small class numbers, the next two turn whole error chains into a FailureReport
 * with texts, details and a refresh flag, and the last fixes the debug form of events. The tests
 * are independent, and most are tables, so a new rule usually means a new row.
 */
#include "session/events.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

// Class 5 is the catch-all: a reset connection and an unknown error both land there. A known
// Winsock code decides first, so timed_out with 10061 gives 2 while timed_out with code 0 gives 0.
TEST(ConnectErrorClass, WinsockCodesFirstThenTheKind) {
  struct Case {
    IoKind kind;
    int code;
    int expected;
  };
  for (const Case& c : {
           Case{IoKind::other, 10013, 3}, Case{IoKind::other, 10049, 4},
           Case{IoKind::other, 10051, 1}, Case{IoKind::other, 10060, 0},
           Case{IoKind::other, 10061, 2}, Case{IoKind::other, 10065, 1},
           Case{IoKind::timed_out, 10061, 2},  // the code wins over the kind
           Case{IoKind::permission_denied, 13, 3}, Case{IoKind::connection_refused, 111, 2},
           Case{IoKind::addr_not_available, 99, 4}, Case{IoKind::timed_out, 0, 0},
           Case{IoKind::connection_reset, 104, 5}, Case{IoKind::other, 0, 5},
       }) {
    EXPECT_EQ(connect_error_class(Error::io(c.kind, c.code, "x")), c.expected) << c.code;
  }
}

// The cause appears twice in details, since the connect failure already carries its text and the
// chain adds it again. Searching with rfind from position 0 is a starts-with test, so the rest of
// each English sentence may change freely.
TEST(FriendlyFailure, ConnectFailuresUseTheirClass) {
  Error timed_out = Error::connect_failure(
      "192.168.1.9:7000", Error::io(IoKind::timed_out, 0, "TCP connection timed out"));
  FailureReport r = friendly_failure(timed_out);
  EXPECT_EQ(r.details,
            "TCP connection to 192.168.1.9:7000 failed: TCP connection timed out: TCP connection "
            "timed out");
  EXPECT_TRUE(r.refresh);
  EXPECT_EQ(r.en.rfind("Connection timed out.", 0), 0u);

  FailureReport blocked = friendly_failure(
      Error::connect_failure("10.0.0.2:1", Error::io(IoKind::other, 10013, "access denied")));
  // Code 10013 is class 3, a local block, and asks for no refresh, while a timeout and a refusal
  // do.
  EXPECT_FALSE(blocked.refresh);
  EXPECT_EQ(blocked.en.rfind("Windows or security software", 0), 0u);

  FailureReport refused = friendly_failure(
      Error::connect_failure("10.0.0.2:1", Error::io(IoKind::other, 10061, "refused")));
  EXPECT_TRUE(refused.refresh);
  EXPECT_EQ(refused.en.rfind("The receiver is not accepting", 0), 0u);
}

// Similar wording must still land on different rules: two rows contain both "timed out" and
// "approval" yet expect different texts, and "Receiver closed before approval" is not a
// disconnection. The "outer context" row shows that a match in the inner error is enough. In this
// table just the two disconnection rows set refresh.
TEST(FriendlyFailure, RulesAreTriedInOrderOverTheWholeChain) {
  struct Case {
    Error error;
    const char* en_prefix;
    bool refresh;
  };
  for (const Case& c : {
           Case{Error("Receiver approval timed out"), "Device approval timed out.", false},
           Case{Error("Receiver declined pairing"), "The receiver declined", false},
           Case{Error("TLS handshake timed out before device approval"), "The secure handshake",
                false},
           Case{Error("Certificate verification or TLS handshake failed", Error("bad cert")),
                "Device identity verification failed.", false},
           Case{Error("outer context", Error("Receiver identity changed during pairing")),
                "Device identity verification failed.", false},
           Case{Error("Missing TLS peer identity"), "Device identity verification failed.", false},
           Case{Error("Virtual display is not yet enumerated; restart may be required"),
                "No independent virtual display", false},
           Case{Error("DuplicateOutput failed", Error("Access denied (0x80070005)")),
                "Windows screen capture failed", false},
           Case{Error("Update the receiver to use confirmation-only pairing"),
                "The receiver is incompatible.", false},
           Case{Error("Receiver stopped responding"), "The device disconnected.", true},
           Case{Error("Connection closed"), "The device disconnected.", true},
           Case{Error("Receiver closed before approval"), "The connection could not finish.",
                false},
           Case{Error("No compatible H.264 operating point"), "The connection could not finish.",
                false},
       }) {
    FailureReport r = friendly_failure(c.error);
    EXPECT_EQ(r.en.rfind(c.en_prefix, 0), 0u) << c.error.chain_text() << " -> " << r.en;
    EXPECT_EQ(r.refresh, c.refresh) << c.error.chain_text();
    // Details keep the full chain whichever rule matched, so the technical cause is not lost
    // behind the friendly text.
    EXPECT_EQ(r.details, c.error.chain_text());
    EXPECT_FALSE(r.zh.empty());
  }
}

TEST(SessionEventDebug, ShowsWhatTheProbePrintsAndNoSecrets) {
  EXPECT_EQ(session_event_debug(event::Status{"Connecting securely…"}),
            "Status(\"Connecting securely…\")");
  // The two dots replace the fingerprint and the credential, so neither reaches a log.
  EXPECT_EQ(session_event_debug(event::Paired{"dev-1", "AB12", "secret-credential"}),
            "Paired { id: \"dev-1\", .. }");
  EXPECT_EQ(session_event_debug(event::Connected{640, 360, 30}), "Connected(640, 360, 30)");
  EXPECT_EQ(session_event_debug(event::Finished{"Disconnected"}), "Finished(\"Disconnected\")");
  // Quotes, newlines and backslashes are escaped, while the Chinese character passes through
  // unchanged.
  EXPECT_EQ(session_event_debug(event::Failed{{"中", "a \"b\"\n", "c\\d", true}}),
            "Failed(FailureReport { zh: \"中\", en: \"a \\\"b\\\"\\n\", details: \"c\\\\d\", "
            "refresh: true })");
}

}  // namespace
}  // namespace zelvane
