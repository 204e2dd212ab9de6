#include "win/mod/display_leases.h"

#include <utility>

namespace zelvane {

DisplayLease::DisplayLease(DisplayLease&& other) noexcept
    : set_(std::exchange(other.set_, nullptr)), name_(std::move(other.name_)) {}

DisplayLease& DisplayLease::operator=(DisplayLease&& other) noexcept {
  if (this != &other) {
    release();
    set_ = std::exchange(other.set_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

void DisplayLease::release() {
  if (DisplayLeaseSet* set = std::exchange(set_, nullptr)) set->release_display(name_);
}

DisplayLeaseSet& DisplayLeaseSet::process() {
  static DisplayLeaseSet* const set = new DisplayLeaseSet();
  return *set;
}

DisplayLeaseSet::Locked::Locked(DisplayLeaseSet& set)
    : set_(&set), lock_(set.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}

DisplayLeaseSet::Locked::~Locked() {
  // Leaving by an exception that began inside the section: what the set says may be half-done.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
    set_->broken_ = true;
  }
}

DisplayLease DisplayLeaseSet::Locked::lease(std::string name) {
  set_->names_.insert(name);
  return DisplayLease(set_, std::move(name));
}

Result<DisplayLeaseSet::Locked> DisplayLeaseSet::lock() {
  Locked locked(*this);
  if (broken_) return fail(kDisplayAllocationLockFailed);  // the lock is released on return
  return locked;
}

void DisplayLeaseSet::release_display(const std::string& name) {
  // Erasing cannot throw, so a give-back never breaks the set itself.
  std::lock_guard lock(mutex_);
  if (!broken_) names_.erase(name);
}

std::set<std::string> DisplayLeaseSet::names() const {
  std::lock_guard lock(mutex_);
  return names_;
}

bool DisplayLeaseSet::broken() const {
  std::lock_guard lock(mutex_);
  return broken_;
}

}  // namespace zelvane
