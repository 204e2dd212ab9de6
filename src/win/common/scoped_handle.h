// One move-only owner for every kind of Windows handle. Each release function gets its own traits
// type, so a handle can only be released the way it was obtained: a window DC released with
// DeleteDC, or a HDEVINFO closed with CloseHandle, does not compile.
//
// Traits provide:
//   using Handle = ...;                  the handle type
//   static Handle null();                the value an empty owner holds
//   static bool is_valid(Handle h);      whether h needs releasing
//   static void close(Handle h);         release it (called only for valid handles)
// Traits for other release functions live beside the code that needs them.
#pragma once

#include <utility>

namespace zelvane::win {

template <class Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandle() = default;
  explicit ScopedHandle(Handle h) : handle_(h) {}
  ~ScopedHandle() { reset(); }

  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  Handle get() const { return handle_; }
  bool is_valid() const { return Traits::is_valid(handle_); }
  explicit operator bool() const { return is_valid(); }

  // Gives the handle up without releasing it.
  Handle release() { return std::exchange(handle_, Traits::null()); }

  void reset(Handle h = Traits::null()) {
    Handle old = std::exchange(handle_, h);
    if (Traits::is_valid(old)) Traits::close(old);
  }

 private:
  Handle handle_ = Traits::null();
};

// Kernel handles released with CloseHandle. Windows APIs disagree on how they say "no handle"
// (CreateFileW gives INVALID_HANDLE_VALUE, CreateEventW gives NULL), so both count as empty.
struct KernelHandleTraits {
  using Handle = void*;
  static Handle null() { return nullptr; }
  static bool is_valid(Handle h) { return h != nullptr && h != reinterpret_cast<Handle>(-1); }
  static void close(Handle h);  // CloseHandle; defined in the Windows build only
};
using ScopedKernelHandle = ScopedHandle<KernelHandleTraits>;

}  // namespace zelvane::win
