// zelvane-discover: browses the given mDNS service types and prints one JSON object per line and
// event, for testing the engine against real responders. Not part of the product.
//   zelvane-discover [--seconds N] [--records] [--verify-every S] TYPE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "discovery/discovery.h"
#include "util/json.h"

namespace {

using namespace zelvane;

std::mutex g_out_mutex;

void print(const Json& line) {
  // Serialising happens before the lock, so consumer threads wait on each other only for the
  // output itself.
  const std::string text = dump_compact(line) + "\n";
  // One lock spans the write and the flush, so lines from different threads cannot mix; the flush
  // lets a program reading a pipe see each event at once.
  std::lock_guard lock(g_out_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// IPv4 stays bare, while IPv6 gets brackets and, when the scope is not 0, a suffix: fe80::1 with
// scope 4 gives "[fe80::1%4]".
std::string address_text(const mdns::ResolvedAddress& a) {
  if (!a.ip.is_v6) return a.ip.to_string();
  std::string text = "[" + a.ip.to_string();
  if (a.scope_id) text += "%" + std::to_string(a.scope_id);
  return text + "]";
}

// Fullnames resolved and not yet removed. The consumer threads update the set and main reads it
// for --verify-every, so hold the mutex for any access.
struct Known {
  std::mutex mutex;
  std::set<std::string> fullnames;
};

// Runs on one thread per service type until recv yields nothing, which is what lets main join it.
void consume(Receiver<mdns::BrowseEvent> events, bool records, Known& known) {
  while (auto event = events.recv()) {
    if (auto* r = std::get_if<mdns::InstanceResolved>(&*event)) {
      Json txt = Json::object();
      for (const auto& p : r->txt) {
        // The first entry of a repeated key wins. A key without a value prints as null, which
        // keeps it distinct from an empty value.
        if (!txt.contains(p.key)) txt[p.key] = p.value ? Json(*p.value) : Json(nullptr);
      }
      Json addresses = Json::array();
      for (const auto& a : r->addresses) addresses.push_back(address_text(a));
      print({{"event", "resolved"}, {"type", r->service_type}, {"fullname", r->fullname},
             {"port", r->port}, {"addresses", addresses}, {"txt", txt}});
      {
        std::lock_guard lock(known.mutex);
        known.fullnames.insert(r->fullname);
      }
      if (records) {
        // Without a "record" line after "resolved", record_from_instance has refused the instance.
        if (auto rec = record_from_instance(*r, local_subnets())) {
          print({{"event", "record"}, {"id", rec->id}, {"name", rec->name}, {"kind", rec->kind},
                 {"fullname", rec->fullname}, {"address", rec->address.to_string()}});
        }
      }
    } else if (auto* gone = std::get_if<mdns::InstanceRemoved>(&*event)) {
      {
        std::lock_guard lock(known.mutex);
        known.fullnames.erase(gone->fullname);
      }
      print({{"event", "removed"}, {"type", gone->service_type}, {"fullname", gone->fullname}});
    }
  }
}

int usage() {
  std::fputs("usage: zelvane-discover [--seconds N] [--records] [--verify-every S] TYPE...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Text mode on Windows would turn each "\n" into "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  double seconds = 10;
  double verify_every = 0;
  bool records = false;
  std::vector<std::string> types;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last without its value fails this test and ends in the usage message. atof
    // gives 0 for text that is not a number, so "--seconds x" ends the run at once.
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--verify-every" && i + 1 < argc) {
      verify_every = std::atof(argv[++i]);
    } else if (arg == "--records") {
      records = true;
    } else if (arg.starts_with("--")) {
      return usage();
    } else {
      types.push_back(arg);
    }
  }
  if (types.empty()) return usage();
  auto engine = mdns::create_engine(5353);
  if (!engine) {
    std::fprintf(stderr, "zelvane-discover: %s\n", engine.error().chain_text().c_str());
    return 1;
  }
  (void)(*engine)->set_interface_recheck_interval(std::chrono::milliseconds(1000));
  Known known;
  std::vector<std::thread> threads;
  for (const auto& type : types) {
    auto stream = (*engine)->browse(type);
    if (!stream) {
      std::fprintf(stderr, "zelvane-discover: %s\n", stream.error().chain_text().c_str());
      (void)(*engine)->shutdown();
      // The threads hold a reference to known, and destroying a joinable std::thread terminates
      // the program, so this path joins too.
      for (auto& t : threads) t.join();
      return 1;
    }
    threads.emplace_back(consume, std::move(*stream), records, std::ref(known));
  }
  using Clock = std::chrono::steady_clock;
  // The cast is needed because a duration in double seconds does not convert implicitly to the
  // clock's integer ticks.
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  auto next_verify = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(verify_every));
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (verify_every > 0 && Clock::now() >= next_verify) {
      // Adding to the planned time rather than to the current one stops the 50 ms polling from
      // accumulating drift: with S = 2 the rounds stay due at 2, 4 and 6 seconds.
      next_verify += std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(verify_every));
      std::vector<std::string> names;
      {
        std::lock_guard lock(known.mutex);
        // The names are copied so that no verify call runs while holding the mutex the consumers
        // need.
        names.assign(known.fullnames.begin(), known.fullnames.end());
      }
      for (const auto& n : names) (void)(*engine)->verify(n, std::chrono::seconds(10));
    }
  }
  (void)(*engine)->shutdown();
  // Shutdown must come first, since each consumer leaves its loop only when its stream ends.
  for (auto& t : threads) t.join();
  return 0;
}
