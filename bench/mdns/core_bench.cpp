// What the mDNS core spends on one packet and on one idle wake-up with an empty cache, beside the
// same once a busy link has been heard: 16 hosts' 4,160 unrelated addresses and 700 devices'
// 4,900 records of other services, and then also a flood of 5,000 instances of the browsed types
// that fills the cache's bound. The figure is the ratio printed at the end; near 1 means the
// cost does not grow with what the link carries or the cache holds.
//   build/linux/bench/bench_mdns_core
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "mdns/busy_link.h"

namespace {

using namespace zelvane::mdns;
using namespace zelvane::mdns::testing;
using namespace std::chrono_literals;

const TimePoint kStart = TimePoint{} + 1000h;
const TimePoint kIdle = kStart + 2s;  // between two browse queries, long before any refresh

enum class Heard { nothing, busy_link, full_bound };

// Both types browsed, the link heard, then the receiver announced; what was due is done.
MdnsCore core_after(Heard heard) {
  MdnsCore core;
  const std::vector<DnsName> types = {dns_name("_dravilen-secure._tcp.local."),
                                      dns_name("_dravilen-cert._tcp.local.")};
  for (const auto& t : types) core.browse(t, kStart);
  if (heard != Heard::nothing) {
    replay(core, unrelated_addresses(), kStart);
    replay(core, other_services(), kStart);
  }
  if (heard == Heard::full_bound) replay(core, hostile_instances(types, "h"), kStart);
  const LinkPacket answer = receiver_announcement();
  core.on_packet(answer.bytes, answer.origin, kStart);
  core.tick(kStart + 1500ms);
  core.take_events();
  core.take_outgoing();
  return core;
}

void one_packet(benchmark::State& state, Heard heard, const LinkPacket& packet) {
  MdnsCore core = core_after(heard);
  for (auto _ : state) {
    core.on_packet(packet.bytes, packet.origin, kIdle);
    benchmark::DoNotOptimize(core.take_events());
    benchmark::DoNotOptimize(core.take_outgoing());
  }
  state.counters["cached"] = static_cast<double>(core.cache_size());
}

void idle_wakeup(benchmark::State& state, Heard heard) {
  MdnsCore core = core_after(heard);
  for (auto _ : state) {
    core.tick(kIdle);
    benchmark::DoNotOptimize(core.next_wakeup(kIdle));
  }
  state.counters["cached"] = static_cast<double>(core.cache_size());
}

// The usual table, then every figure as a ratio to the same one with the empty cache.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // One figure a name: the run itself, or the mean of its repetitions.
      const bool figure = run.run_type == Run::RT_Iteration ? runs.size() == 1 : run.aggregate_name == "mean";
      if (figure && !run.error_occurred) cpu_[run.run_name.str()] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    out << "\nratio to the empty cache (CPU time)\n";
    for (const auto& [name, cpu] : cpu_) {
      const std::size_t cut = name.rfind('/');
      const std::string base = name.substr(0, cut);
      if (name.substr(cut + 1) == "empty" || !cpu_.contains(base + "/empty")) continue;
      char line[160];
      std::snprintf(line, sizeof line, "  %-34s %6.2f x\n", name.c_str(), cpu / cpu_.at(base + "/empty"));
      out << line;
    }
  }

 private:
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  static const LinkPacket answer = receiver_announcement();
  static const LinkPacket chatter = other_services().front();
  const std::pair<const char*, Heard> states[] = {
      {"empty", Heard::nothing}, {"busy_link", Heard::busy_link}, {"full_bound", Heard::full_bound}};
  for (const auto& [name, heard] : states) {
    const std::string suffix = std::string("/") + name;
    benchmark::RegisterBenchmark(("packet/receiver" + suffix).c_str(), one_packet, heard, answer);
    benchmark::RegisterBenchmark(("packet/neighbour" + suffix).c_str(), one_packet, heard, chatter);
    benchmark::RegisterBenchmark(("idle_wakeup" + suffix).c_str(), idle_wakeup, heard);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
