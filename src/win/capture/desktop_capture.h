// Capture of one desktop output on the graphics processor, turned into NV12 textures of the
// stream size. The first capture of an output in the process reads it with DXGI desktop
// duplication; any further one (and one of an output that duplication refuses at open) uses GDI
// capture. Each image gets the pointer drawn in and is scaled, rotated and converted by the
// Direct3D 11 video processor into one texture of a pool of six, so the encoder may still hold a
// few recent frames while new ones are written.
//
// One session thread owns a capture and makes every call. The encoder is created on device(),
// context() and adapter_luid(), and is fed the textures that capture_frame returns.
#pragma once

#include <windows.h>

#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>

#include "util/error.h"
#include "win/capture/capture_flow.h"
#include "win/monitors/displays.h"

namespace zelvane::win {

using zelvane::CaptureBackend;

class DesktopCapture {
 public:
  // An empty capture: nothing open, backend None.
  DesktopCapture();
  DesktopCapture(DesktopCapture&& other) noexcept;
  DesktopCapture& operator=(DesktopCapture&& other) noexcept;
  ~DesktopCapture();

  // width, height, fps: the stream. draw_cursor: draw the pointer into the frames.
  static Result<DesktopCapture> open(const DisplayOutput& output, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t fps, bool draw_cursor);

  // One NV12 texture of the stream size on device() (a reference for the caller), or an empty
  // pointer when there is nothing to show: the screen did not change (and repeat was not asked
  // for), the duplication was lost or cannot be re-opened yet. repeat asks for the last image
  // again even when the screen has not changed. timeout_ms bounds the wait for a new image.
  Result<Microsoft::WRL::ComPtr<ID3D11Texture2D>> capture_frame(std::uint32_t timeout_ms,
                                                                bool repeat);

  // Gives back every object, the output's registry lease last. Nothing for an empty capture.
  void release();

  CaptureBackend backend() const;
  // The device and immediate context the textures live on; null for an empty capture.
  ID3D11Device* device() const;
  ID3D11DeviceContext* context() const;
  // The LUID of the adapter that device() was created on; zero for an empty capture.
  LUID adapter_luid() const;
  // The texture that the last successful capture_frame returned; null before the first.
  ID3D11Texture2D* last_nv12_texture() const;

  class State;

 private:
  explicit DesktopCapture(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zelvane::win
