#include "win/capture/compat_objects.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zelvane {
namespace {

// GDI as Windows keeps it: a memory DC starts with a stock bitmap selected, a bitmap selected
// into a DC cannot be deleted, and whatever is never given back is still alive at the end.
class FakeGdi : public CompatGdi {
 public:
  enum class FailAt { nothing, screen_dc, memory_dc, dib, select, pixels };
  FailAt fail_at = FailAt::nothing;
  std::vector<std::string> calls;
  std::set<std::string> alive;

  GdiHandle screen_dc() override {
    calls.push_back("GetDC");
    if (fail_at == FailAt::screen_dc) return nullptr;
    return make("screen");
  }
  GdiHandle create_memory_dc(GdiHandle) override {
    calls.push_back("CreateCompatibleDC");
    if (fail_at == FailAt::memory_dc) return nullptr;
    GdiHandle dc = make("memory");
    selected_[dc] = stock_bitmap();
    return dc;
  }
  std::optional<DibSection> create_dib_section(GdiHandle, std::int32_t, std::int32_t) override {
    calls.push_back("CreateDIBSection");
    if (fail_at == FailAt::dib) return std::nullopt;
    return DibSection{make("dib"), fail_at == FailAt::pixels ? nullptr : &pixels_};
  }
  GdiHandle select_object(GdiHandle dc, GdiHandle object) override {
    calls.push_back("SelectObject " + name(object));
    if (fail_at == FailAt::select) return nullptr;
    return std::exchange(selected_[dc], object);
  }
  void delete_object(GdiHandle object) override {
    for (const auto& [dc, in_dc] : selected_) {
      if (in_dc == object) {
        calls.push_back("DeleteObject " + name(object) + " refused: still selected");
        return;
      }
    }
    calls.push_back("DeleteObject " + name(object));
    alive.erase(name(object));
  }
  void delete_dc(GdiHandle dc) override {
    calls.push_back("DeleteDC");
    selected_.erase(dc);
    alive.erase(name(dc));
  }
  void release_screen_dc(GdiHandle dc) override {
    calls.push_back("ReleaseDC");
    alive.erase(name(dc));
  }
  Error last_error(std::string context) override {
    return Error(std::move(context), Error("Not enough memory resources (0x8007000E)"));
  }

 private:
  GdiHandle make(const std::string& what) {
    names_.push_back(what);
    alive.insert(what);
    return reinterpret_cast<GdiHandle>(names_.size());
  }
  GdiHandle stock_bitmap() {
    static int stock;
    return &stock;
  }
  std::string name(GdiHandle h) {
    if (h == stock_bitmap()) return "stock";
    const auto i = reinterpret_cast<std::uintptr_t>(h);
    return i >= 1 && i <= names_.size() ? names_[i - 1] : "?";
  }

  std::vector<std::string> names_;
  std::map<GdiHandle, GdiHandle> selected_;
  int pixels_ = 0;
};

using FailAt = FakeGdi::FailAt;
using Strings = std::vector<std::string>;

TEST(CompatObjects, EveryFailureGivesBackWhatWasMadeAndNothingLeaks) {
  const struct Case {
    FailAt at;
    const char* error;
    Strings calls;
  } cases[] = {
      {FailAt::screen_dc, "Could not access desktop capture context", {"GetDC"}},
      {FailAt::memory_dc, "Could not create compatible capture context",
       {"GetDC", "CreateCompatibleDC", "ReleaseDC"}},
      {FailAt::dib, "Create compatible capture bitmap: Not enough memory resources (0x8007000E)",
       {"GetDC", "CreateCompatibleDC", "CreateDIBSection", "DeleteDC", "ReleaseDC"}},
      {FailAt::select, "Could not select compatible capture bitmap",
       {"GetDC", "CreateCompatibleDC", "CreateDIBSection", "SelectObject dib", "DeleteObject dib",
        "DeleteDC", "ReleaseDC"}},
      // The DIB is in the DC already: it must come out before it can be deleted.
      {FailAt::pixels, "Could not select compatible capture bitmap",
       {"GetDC", "CreateCompatibleDC", "CreateDIBSection", "SelectObject dib",
        "SelectObject stock", "DeleteObject dib", "DeleteDC", "ReleaseDC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.at));
    FakeGdi gdi;
    gdi.fail_at = c.at;
    CompatObjects objects;
    auto made = create_compat_objects(objects, gdi, 64, 32);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().chain_text(), c.error);
    EXPECT_EQ(gdi.calls, c.calls);
    EXPECT_TRUE(gdi.alive.empty()) << "leaked: " << *gdi.alive.begin();
    EXPECT_EQ(objects.pixels, nullptr);
  }
}

TEST(CompatObjects, AReleasedCaptureSelectsTheOldBitmapBackBeforeDeletingItsOwn) {
  FakeGdi gdi;
  CompatObjects objects;
  ASSERT_TRUE(create_compat_objects(objects, gdi, 64, 32));
  EXPECT_NE(objects.pixels, nullptr);
  gdi.calls.clear();
  release_compat_objects(objects, gdi);
  EXPECT_EQ(gdi.calls, (Strings{"SelectObject stock", "DeleteObject dib", "DeleteDC", "ReleaseDC"}));
  EXPECT_TRUE(gdi.alive.empty());
  gdi.calls.clear();
  release_compat_objects(objects, gdi);  // nothing is left to give back
  EXPECT_TRUE(gdi.calls.empty());
}

}  // namespace
}  // namespace zelvane
