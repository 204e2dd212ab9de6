// Under Wine there is no D3D11 video device and no desktop duplication, so these tests run what
// does exist: GDI capture into a real Direct3D 11 texture, the texts of the capture's failed
// Direct3D calls, and the way a DesktopCapture open fails and gives its output back.
#include <windows.h>

#include <d3d11.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "win/capture/capture_calls.h"
#include "win/capture/capture_rules.h"
#include "win/capture/compat_capture.h"
#include "win/capture/desktop_capture.h"
#include "win/common/win_error.h"
#include "win/monitors/displays.h"

namespace zelvane::win {
namespace {

using Microsoft::WRL::ComPtr;

ComPtr<ID3D11Texture2D> make_texture(ID3D11Device* device, UINT w, UINT h, D3D11_USAGE usage,
                                     UINT cpu) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = w;
  desc.Height = h;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = usage;
  desc.CPUAccessFlags = cpu;
  ComPtr<ID3D11Texture2D> texture;
  EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
  return texture;
}

// A borderless window filled with one colour, standing on the screen while it lives.
class ColourWindow {
 public:
  ColourWindow(int x, int y, int w, int h, COLORREF colour) : brush_(CreateSolidBrush(colour)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = brush_;
    wc.lpszClassName = L"ZelvaneCaptureTestColour";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP,
                              x, y, w, h, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    pump(std::chrono::milliseconds(500));
  }
  ~ColourWindow() {
    DestroyWindow(window_);
    DeleteObject(brush_);
  }
  bool ok() const { return window_ != nullptr; }

  static void pump(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  HBRUSH brush_;
  HWND window_ = nullptr;
};

// An adapter that refuses to describe itself; everything else it is never asked.
class RefusingAdapter final : public IDXGIAdapter1 {
 public:
  explicit RefusingAdapter(HRESULT code) : code_(code) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == __uuidof(IUnknown) || id == __uuidof(IDXGIObject) || id == __uuidof(IDXGIAdapter) ||
        id == __uuidof(IDXGIAdapter1)) {
      *object = static_cast<IDXGIAdapter1*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParent(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT, IDXGIOutput**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC*) override { return code_; }
  HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID, LARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1*) override { return code_; }

 private:
  HRESULT code_;
  ULONG references_ = 1;
};

// An object that answers every query with success and no object.
class EmptyAnswers final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

std::string windows_text(long code) { return hresult_message(code); }

void make_device(ComPtr<ID3D11Device>& device, ComPtr<ID3D11DeviceContext>& context) {
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                              D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                              &device, nullptr, &context),
            S_OK);
}

TEST(CaptureCallsWin, FailedCallsReadAsTheWindowsErrorAlone) {
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  ASSERT_NO_FATAL_FAILURE(make_device(device, context));

  // A texture of no pixels is refused by Direct3D itself.
  auto refused = create_texture(device.Get(), 0, 16, DXGI_FORMAT_B8G8R8A8_UNORM,
                                D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0);
  ASSERT_FALSE(refused);
  ASSERT_LT(refused.error().hr, 0);
  EXPECT_EQ(refused.error().error.chain_text(), windows_text(refused.error().hr));
  auto made = create_texture(device.Get(), 16, 16, DXGI_FORMAT_B8G8R8A8_UNORM,
                             D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0);
  ASSERT_TRUE(made) << made.error().error.chain_text();
  ASSERT_TRUE(*made);

  struct Case {
    const char* name;
    HRESULT hr;
    std::string text;
    std::int32_t carried;
  };
  const Case created[] = {
      {"out of memory", E_OUTOFMEMORY, windows_text(E_OUTOFMEMORY),
       static_cast<std::int32_t>(E_OUTOFMEMORY)},
      {"success without a texture", S_OK, "CreateTexture2D returned nothing", 0},
      {"S_FALSE without a texture", S_FALSE, "CreateTexture2D returned nothing", 0},
  };
  for (const auto& c : created) {
    SCOPED_TRACE(c.name);
    auto result = created_texture(c.hr, nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error.chain_text(), c.text);
    EXPECT_EQ(result.error().hr, c.carried);
  }

  // The duplicated frame's resource as the texture it is, or the query's own error.
  auto texture = frame_texture(made->Get());
  ASSERT_TRUE(texture) << texture.error().chain_text();
  EXPECT_EQ(texture->Get(), made->Get());
  auto not_a_texture = frame_texture(device.Get());
  ASSERT_FALSE(not_a_texture);
  EXPECT_EQ(not_a_texture.error().chain_text(), windows_text(E_NOINTERFACE));
  EmptyAnswers empty;
  auto no_object = frame_texture(&empty);
  ASSERT_FALSE(no_object);
  EXPECT_EQ(no_object.error().chain_text(), windows_text(E_POINTER));
}

TEST(CompatCaptureWin, GrabsTheScreenRectangleIntoATexture) {
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  ASSERT_NO_FATAL_FAILURE(make_device(device, context));
  // Near the bottom-right corner, away from where other tests' windows open.
  constexpr int kX = 1840, kY = 1030, kW = 48, kH = 32;
  ColourWindow window(kX, kY, kW, kH, RGB(0x12, 0x9C, 0xE4));
  ASSERT_TRUE(window.ok());

  auto capture = CompatCapture::create(kX, kY, kW, kH);
  ASSERT_TRUE(capture) << capture.error().chain_text();
  ComPtr<ID3D11Texture2D> texture = make_texture(device.Get(), kW, kH, D3D11_USAGE_DEFAULT, 0);
  ComPtr<ID3D11Texture2D> staging =
      make_texture(device.Get(), kW, kH, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
  ASSERT_TRUE(texture && staging);

  // With the pointer asked for too: Wine reports none, which must not be an error.
  for (bool pointer : {false, true}) {
    SCOPED_TRACE(pointer);
    auto grabbed = capture->grab(context.Get(), texture.Get(), pointer);
    ASSERT_TRUE(grabbed) << grabbed.error().chain_text();
    context->CopyResource(staging.Get(), texture.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    int wrong = 0;
    for (int row = 0; row < kH; ++row) {
      const auto* px = static_cast<const std::uint8_t*>(mapped.pData) + row * mapped.RowPitch;
      for (int column = 0; column < kW; ++column, px += 4) {
        if (px[0] != 0xE4 || px[1] != 0x9C || px[2] != 0x12) ++wrong;
      }
    }
    const auto* first = static_cast<const std::uint8_t*>(mapped.pData);
    EXPECT_EQ(wrong, 0) << "first pixel B G R " << int(first[0]) << " " << int(first[1]) << " "
                        << int(first[2]);
    context->Unmap(staging.Get(), 0);
  }
  capture->release();
  capture->release();  // a second release finds nothing left
  EXPECT_FALSE(capture->is_open());
}

TEST(CompatCaptureWin, RefusesEmptyAndOversizedRectangles) {
  const struct { std::int32_t w, h; } refused[] = {{0, 100}, {100, 0}, {-5, 100}, {16384, 16384}};
  for (const auto& r : refused) {
    auto capture = CompatCapture::create(0, 0, r.w, r.h);
    ASSERT_FALSE(capture) << r.w << " x " << r.h;
    EXPECT_EQ(capture.error().chain_text(), "Invalid compatible capture size");
  }
  // Exactly 512 MiB passes the size rule; whether GDI then finds the memory is its own matter.
  auto largest = CompatCapture::create(0, 0, 8192, 16384);
  if (!largest) {
    EXPECT_NE(largest.error().chain_text(), "Invalid compatible capture size");
  }
}

class DesktopCaptureWin : public testing::Test {
 protected:
  void SetUp() override {
    auto outputs = enumerate_displays();
    ASSERT_TRUE(outputs) << outputs.error().chain_text();
    ASSERT_FALSE(outputs->empty());
    output = (*outputs)[0];
    DXGI_ADAPTER_DESC1 desc{};
    ASSERT_EQ(output.adapter->GetDesc1(&desc), S_OK);
    key = capture_key(desc.AdapterLuid.HighPart, desc.AdapterLuid.LowPart, output.device_name);
  }

  DisplayOutput output;
  std::string key;
  // Wine's video-less device refuses the query; the system's text for the code follows it.
  const std::string video_device_error =
      "D3D11 video device: " + hresult_message(static_cast<long>(0x80004002u));
};

TEST_F(DesktopCaptureWin, OpenFailsAtTheVideoDeviceAndGivesTheOutputBack) {
  auto registry = CaptureRegistry::process();
  ASSERT_EQ(registry->count(key), 0u);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto capture = DesktopCapture::open(output, 1280, 720, 60, true);
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().chain_text(), video_device_error);
    EXPECT_EQ(registry->count(key), 0u);
  }
  auto lease = registry->acquire(key);
  ASSERT_TRUE(lease);
  EXPECT_TRUE(lease->first());
}

TEST_F(DesktopCaptureWin, ASecondCaptureOfTheOutputTakesTheGdiPathAndFailsTheSameWay) {
  auto registry = CaptureRegistry::process();
  auto held = registry->acquire(key);  // another session's capture of this output
  ASSERT_TRUE(held);
  ASSERT_TRUE(held->first());
  auto capture = DesktopCapture::open(output, 1280, 720, 60, true);
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().chain_text(), video_device_error);
  EXPECT_EQ(registry->count(key), 1u);
  held->release();
  EXPECT_EQ(registry->count(key), 0u);
}

TEST_F(DesktopCaptureWin, AnAdapterThatCannotDescribeItselfFailsWithItsWindowsError) {
  const HRESULT code = DXGI_ERROR_DEVICE_REMOVED;
  DisplayOutput refusing = output;
  refusing.adapter.Attach(new RefusingAdapter(code));
  auto capture = DesktopCapture::open(refusing, 1280, 720, 60, true);
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().chain_text(), windows_text(code));
  EXPECT_EQ(CaptureRegistry::process()->count(key), 0u);
}

TEST_F(DesktopCaptureWin, ASecondCaptureReportsItsGdiFailureBeforeTheDeviceIsTried) {
  // Wine's device would fail at the video device; the GDI capture of an empty rectangle fails
  // first, and its own text is the error.
  auto registry = CaptureRegistry::process();
  auto held = registry->acquire(key);
  ASSERT_TRUE(held);
  DisplayOutput empty = output;
  empty.width = 0;
  auto capture = DesktopCapture::open(empty, 1280, 720, 60, true);
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().chain_text(), "Invalid compatible capture size");
  EXPECT_EQ(registry->count(key), 1u);
  held->release();

  // The first capture of that output tries the device first, and Wine has no video device.
  auto first = DesktopCapture::open(empty, 1280, 720, 60, true);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().chain_text(), video_device_error);
  EXPECT_EQ(registry->count(key), 0u);
}

TEST(DesktopCaptureWinEmpty, AnEmptyCaptureHoldsNothing) {
  DesktopCapture capture;
  EXPECT_EQ(capture.backend(), CaptureBackend::None);
  EXPECT_EQ(capture.device(), nullptr);
  EXPECT_EQ(capture.context(), nullptr);
  auto frame = capture.capture_frame(0, true);
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().chain_text(), "Capture is not configured");
  capture.release();
}

}  // namespace
}  // namespace zelvane::win
