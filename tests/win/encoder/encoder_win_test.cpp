// Wine has no H.264 encoder transform, so this is the path where enumeration finds nothing:
// Media Foundation starts, both passes come back empty, and no "encoder: " line is written.
#include <d3d11.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>

#include "win/encoder/encoder.h"
#include "win/encoder/input_buffer.h"

namespace zelvane {
namespace {

using Microsoft::WRL::ComPtr;

// Tries a hardware device first and falls back to the WARP software rasterizer with the same
// flags. When both fail the pointer stays empty, so callers must assert on it before use.
ComPtr<ID3D11Device> make_device() {
  ComPtr<ID3D11Device> device;
  const UINT flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT;
  for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
    if (SUCCEEDED(D3D11CreateDevice(nullptr, type, nullptr, flags, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, nullptr))) {
      break;
    }
  }
  return device;
}

TEST(EncoderUnderWine, CreateFindsNoEncoderAndPrintsNoEncoderLine) {
  ComPtr<ID3D11Device> device = make_device();
  ASSERT_TRUE(device) << "no D3D11 device";
  const EncoderConfig config{1280, 720, 60, 8000};

  for (int attempt = 0; attempt < 2; ++attempt) {  // the second call finds MF already started
    // Each attempt captures its own stderr, and the capture ends before the first assertion: a
    // failed assertion leaves the test at once, and an open capture would swallow later output.
    testing::internal::CaptureStderr();
    auto encoder = Encoder::create(device.Get(), 0, 0, config);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(encoder.has_value());
    // The exact text also shows that creation got as far as the search, because an earlier failure
    // would carry a different message.
    EXPECT_EQ(encoder.error().chain_text(), "no H.264 encoder found");
    EXPECT_EQ(err.find("encoder: "), std::string::npos) << err;
    // A failed Media Foundation start would also leave no encoder, so its message is ruled out
    // separately.
    EXPECT_EQ(err.find("MFStartup failed"), std::string::npos) << err;
  }
}

TEST(EncoderUnderWine, ATextureGoesInWithItsWholeLength) {
  ComPtr<ID3D11Device> device = make_device();
  ASSERT_TRUE(device) << "no D3D11 device";
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = 640;
  desc.Height = 360;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  // This format takes four bytes per pixel, which is where the factor in the length check below
  // comes from.
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET;
  ComPtr<ID3D11Texture2D> texture;
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);

  auto buffer = surface_input_buffer(texture.Get());
  ASSERT_TRUE(buffer) << buffer.error().chain_text();
  DWORD max_length = 0, current = 0;
  ASSERT_EQ((*buffer)->GetMaxLength(&max_length), S_OK);
  ASSERT_EQ((*buffer)->GetCurrentLength(&current), S_OK);
  // 640 x 360 x 4 is 921600 bytes. The check is a lower bound because a buffer may count padding
  // at the end of each row.
  EXPECT_GE(max_length, 640u * 360u * 4u);
  // Readers of a media buffer take its current length as the amount of valid data, so a value
  // below the maximum would make the frame look empty or cut short.
  EXPECT_EQ(current, max_length);
}

}  // namespace
}  // namespace zelvane
