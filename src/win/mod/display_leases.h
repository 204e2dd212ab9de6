// The virtual outputs that open desktop sources hold, process-wide, so that sessions streaming at
// the same time in extended mode each get an output of their own. One mutex guards the set and
// is held for a whole extended-mode search (enabling, enumerating, sleeping), which serialises
// openings; giving a lease back waits for a running search.
//
// A thread that leaves a locked section by an exception marks the set broken: from then on every
// opening fails with "Display allocation lock failed" and a given-back name stays in the set,
// because the set may no longer say which outputs are in use.
#pragma once

#include <exception>
#include <mutex>
#include <set>
#include <string>

#include "util/error.h"

namespace zelvane {

inline constexpr const char* kDisplayAllocationLockFailed = "Display allocation lock failed";

class DisplayLeaseSet;

// One source's claim on a virtual output's GDI device name. Move-only; giving it back (release,
// or destruction) is idempotent. An empty lease holds nothing.
class DisplayLease {
 public:
  DisplayLease() = default;
  DisplayLease(DisplayLease&& other) noexcept;
  DisplayLease& operator=(DisplayLease&& other) noexcept;
  DisplayLease(const DisplayLease&) = delete;
  DisplayLease& operator=(const DisplayLease&) = delete;
  ~DisplayLease() { release(); }

  bool held() const { return set_ != nullptr; }
  const std::string& name() const { return name_; }
  void release();

 private:
  friend class DisplayLeaseSet;
  DisplayLease(DisplayLeaseSet* set, std::string name) : set_(set), name_(std::move(name)) {}
  DisplayLeaseSet* set_ = nullptr;
  std::string name_;
};

class DisplayLeaseSet {
 public:
  DisplayLeaseSet() = default;
  DisplayLeaseSet(const DisplayLeaseSet&) = delete;
  DisplayLeaseSet& operator=(const DisplayLeaseSet&) = delete;

  // The set of this process (`allocated_displays`), created empty on first use and never
  // destroyed, so a source released late in the process's exit still finds it.
  static DisplayLeaseSet& process();

  // The set, locked until this is dropped.
  class Locked {
   public:
    Locked(Locked&& other) noexcept = default;
    Locked& operator=(Locked&&) = delete;
    ~Locked();
    // The names held by open sources.
    const std::set<std::string>& names() const { return set_->names_; }
    // Adds name; the lease gives it back. The set must outlive the lease.
    DisplayLease lease(std::string name);

   private:
    friend class DisplayLeaseSet;
    explicit Locked(DisplayLeaseSet& set);
    DisplayLeaseSet* set_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  // Fails with kDisplayAllocationLockFailed, the mutex released again, when the set is broken.
  Result<Locked> lock();

  // Takes name out of the set, unless the set is broken (`release_display`).
  void release_display(const std::string& name);

  // For tests: a copy of the names, and whether the set is broken.
  std::set<std::string> names() const;
  bool broken() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> names_;
  bool broken_ = false;
};

}  // namespace zelvane
