#include "win/pictures/pictures.h"

#include <cstddef>

namespace zelvane::pictures {
namespace data {
extern const std::uint8_t banner[];
extern const std::size_t banner_size;
extern const std::uint8_t qr[];
extern const std::size_t qr_size;
}  // namespace data

std::span<const std::uint8_t> banner_png() { return {data::banner, data::banner_size}; }
std::span<const std::uint8_t> qr_png() { return {data::qr, data::qr_size}; }

}  // namespace zelvane::pictures
