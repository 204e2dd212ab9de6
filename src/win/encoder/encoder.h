// The H.264 encoder of the desktop source: NV12 textures from the capture in, Annex B access
// units out, through a Media Foundation encoder transform on the capture's own D3D11 device.
// Hardware transforms on the capture's adapter are preferred, software ones are the fallback.
// Every call comes from the session thread that owns the source, which has entered COM; the device
// must be multithread-protected, since a hardware transform also uses it from threads of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "util/error.h"
#include "win/encoder/encoder_types.h"

struct ID3D11Device;
struct ID3D11Texture2D;

namespace zelvane {

class Encoder {
 public:
  // The device and the adapter LUID are the capture's. Writes "encoder: NAME (hardware|software,
  // sync|async)" to standard error on success; with DRAVILEN_DEBUG set, also every rejected
  // candidate.
  static Result<Encoder> create(ID3D11Device* device, std::uint32_t adapter_luid_low,
                                std::int32_t adapter_luid_high, const EncoderConfig& config);

  // texture: NV12, of the configured size, on the device of create. timestamp_us counts from the
  // opening of the source. Nothing means no access unit this time, which is not an error.
  Result<std::optional<EncodedFrame>> encode(ID3D11Texture2D* texture, std::uint64_t timestamp_us,
                                             bool force_keyframe);

  // Ends streaming without draining and releases the transform; also done by the destructor.
  void release();

  const std::string& name() const;

  Encoder(Encoder&&) noexcept;
  Encoder& operator=(Encoder&&) noexcept;
  ~Encoder();

 private:
  struct State;
  explicit Encoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zelvane
