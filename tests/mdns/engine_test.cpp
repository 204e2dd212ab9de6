#include "mdns/link.h"

#include <gtest/gtest.h>

#include <thread>

#include "mdns/busy_link.h"
#include "mdns/fake_link.h"

namespace zelvane::mdns {
namespace {

using namespace std::chrono_literals;
using testing::dns_name;
using testing::FakeLink;

const char* kType = "_dravilen-secure._tcp.local.";
const char* kInstance = "Kitchen iPad._dravilen-secure._tcp.local.";

// The next event within five seconds, or nothing.
std::optional<BrowseEvent> next_event(Receiver<BrowseEvent>& events) {
  for (int i = 0; i < 1000; ++i) {
    if (auto e = events.try_recv()) return e;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

std::string removed_name(const std::optional<BrowseEvent>& e) {
  auto* gone = e ? std::get_if<InstanceRemoved>(&*e) : nullptr;
  return gone ? gone->fullname : "(no removal)";
}

// An engine on a fake link that has browsed kType and resolved the receiver.
struct Running {
  std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
  std::shared_ptr<Engine> engine;
  Receiver<BrowseEvent> events;

  void start() {
    auto made = create_engine(link);
    ASSERT_TRUE(made) << made.error().chain_text();
    engine = *made;
    auto stream = engine->browse(kType);
    ASSERT_TRUE(stream);
    events = std::move(*stream);
    auto started = next_event(events);
    ASSERT_TRUE(started && std::holds_alternative<BrowseStarted>(*started));
    auto answer = testing::receiver_announcement();
    link->deliver(std::move(answer.bytes), answer.origin);
    auto resolved = next_event(events);
    ASSERT_TRUE(resolved && std::holds_alternative<InstanceResolved>(*resolved));
  }
};

TEST(MdnsEngine, VerifyLeavesTheWorkToTheEngineThread) {
  Running r;
  ASSERT_NO_FATAL_FAILURE(r.start());
  r.link->hold();
  // Nothing can answer within no time at all: had the call done the engine's work, the
  // instance would be reported removed before it returned.
  ASSERT_TRUE(r.engine->verify(kInstance, 0ms));
  EXPECT_FALSE(r.events.try_recv());
  r.link->release();
  EXPECT_EQ(removed_name(next_event(r.events)), kInstance);
}

// A request that waited for a busy engine thread keeps its deadline from the call: past it, the
// instance goes at once, without the queries a fresh limit would have sent first.
TEST(MdnsEngine, VerifyLimitCountsFromTheCall) {
  Running r;
  ASSERT_NO_FATAL_FAILURE(r.start());
  r.link->take_sent();
  r.link->hold();
  ASSERT_TRUE(r.engine->verify(kInstance, 200ms));
  std::this_thread::sleep_for(300ms);
  r.link->release();
  EXPECT_EQ(removed_name(next_event(r.events)), kInstance);
  for (const auto& packet : r.link->take_sent()) {
    const auto msg = parse_message(packet);
    ASSERT_TRUE(msg);
    for (const auto& q : msg->questions) EXPECT_FALSE(q.name.equals(dns_name(kInstance)));
  }
}

TEST(MdnsEngine, SilentInstanceIsAskedForThenRemovedAtTheLimit) {
  Running r;
  ASSERT_NO_FATAL_FAILURE(r.start());
  r.link->take_sent();
  const auto asked = Clock::now();
  ASSERT_TRUE(r.engine->verify(kInstance, 1100ms));
  EXPECT_EQ(removed_name(next_event(r.events)), kInstance);
  EXPECT_GE(Clock::now() - asked, 1100ms);
  int srv_questions = 0;
  for (const auto& packet : r.link->take_sent()) {
    const auto msg = parse_message(packet);
    ASSERT_TRUE(msg);
    for (const auto& q : msg->questions) {
      srv_questions += q.type == kTypeSrv && q.name.equals(dns_name(kInstance));
    }
  }
  EXPECT_EQ(srv_questions, 2);  // at once and a second later
}

}  // namespace
}  // namespace zelvane::mdns
