// The files the installer carries inside its own image, in the order it writes, checks and
// deletes them. The bytes are part of the executable (an object file the build assembles from
// <build>/payload/), so a PayloadFile only points into it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zelvane::setup {

struct PayloadFile {
  // Relative to the install folder, "/" between names.
  std::string_view relative_path;
  std::span<const std::uint8_t> bytes;
};

// A new list on every call; paths and bytes are the image's constants. A path may occur twice
// (a licence text that two places need); it is then written and checked twice.
std::vector<PayloadFile> payload_files();

}  // namespace zelvane::setup
