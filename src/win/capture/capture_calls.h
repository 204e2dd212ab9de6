// The capture's Windows calls whose errors read as the system's own words alone, with no context
// of the capture's: what users send to support is the Windows error itself. DesktopCapture makes
// these calls, the desktop source reads its adapter's LUID the same way, and the Wine tests check
// the texts against Direct3D itself.
#pragma once

#include <windows.h>

#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <expected>

#include "util/error.h"
#include "win/capture/capture_rules.h"

namespace zelvane::win {

// IDXGIAdapter1::GetDesc1, for the adapter's LUID (the adapter must not be null).
Result<LUID> adapter_luid(IDXGIAdapter1* adapter);

// ID3D11Device::CreateTexture2D with one mip level, array size 1, one sample of quality 0, no
// misc flags and no initial data.
std::expected<Microsoft::WRL::ComPtr<ID3D11Texture2D>, HrFailure> create_texture(
    ID3D11Device* device, UINT width, UINT height, DXGI_FORMAT format, UINT bind,
    D3D11_USAGE usage, UINT cpu);
// What such a call gave: its failure is the Windows error, and a success without a texture is
// "CreateTexture2D returned nothing".
std::expected<Microsoft::WRL::ComPtr<ID3D11Texture2D>, HrFailure> created_texture(
    HRESULT hr, Microsoft::WRL::ComPtr<ID3D11Texture2D> texture);

// The ID3D11Texture2D of a duplicated frame's desktop resource; a query that succeeds without an
// object fails with E_POINTER.
Result<Microsoft::WRL::ComPtr<ID3D11Texture2D>> frame_texture(IUnknown* resource);

}  // namespace zelvane::win
