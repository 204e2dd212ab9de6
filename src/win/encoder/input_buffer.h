// The media buffer that carries one capture texture into a hardware transform, without a copy.
#pragma once

#include <mfobjects.h>
#include <wrl/client.h>

#include "util/error.h"

struct ID3D11Texture2D;

namespace zelvane {

// MFCreateDXGISurfaceBuffer over subresource 0, with its current length set to its whole
// length: a surface buffer starts at 0, and some hardware encoders skip or refuse such a sample.
Result<Microsoft::WRL::ComPtr<IMFMediaBuffer>> surface_input_buffer(ID3D11Texture2D* texture);

}  // namespace zelvane
