// A FileSystem in memory. Paths are compared as written, so tests use one form throughout ("C:\"
// is the root; no trailing separators otherwise). Any path can be made a reparse point, a write
// can be failed, and a read can hand back one changed byte.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bin/setup/core/paths.h"
#include "bin/setup/files/file_system.h"

namespace zelvane::setup {

class FakeFileSystem final : public FileSystem {
 public:
  struct Node {
    bool directory = false;
    std::uint32_t attributes = 0;
    std::string content;
  };

  std::map<std::string, Node> nodes;
  // Every file written, in order.
  std::vector<std::string> writes;
  std::map<std::string, Error> failing_writes;
  std::set<std::string> unreadable_attributes;
  // Reads of these paths give the content with its first byte changed.
  std::set<std::string> corrupt_reads;
  std::string program_path = "C:\\Users\\me\\Downloads\\ZelvaneSetup.exe";

  FakeFileSystem() {
    nodes["C:\\"] = {true, kFileAttributeDirectory, {}};
    add_file(program_path, "the running installer");
  }

  void add_dir(const std::string& path, std::uint32_t extra_attributes = 0) {
    if (auto parent = parent_path(path); parent && !nodes.contains(*parent)) add_dir(*parent);
    nodes[path] = {true, kFileAttributeDirectory | extra_attributes, {}};
  }
  void add_file(const std::string& path, std::string content, std::uint32_t extra_attributes = 0) {
    if (auto parent = parent_path(path); parent && !nodes.contains(*parent)) add_dir(*parent);
    nodes[path] = {false, 0x20u | extra_attributes, std::move(content)};
  }
  std::optional<std::string> content(const std::string& path) const {
    auto it = nodes.find(path);
    if (it == nodes.end() || it->second.directory) return std::nullopt;
    return it->second.content;
  }

  static Error os_error(int code, const char* text) {
    return Error::io(code == 2 || code == 3 ? IoKind::not_found : IoKind::other, code,
                     std::string(text) + " (os error " + std::to_string(code) + ")");
  }
  static Error not_found() { return os_error(2, "The system cannot find the file specified."); }
  static Error no_path() { return os_error(3, "The system cannot find the path specified."); }

  Result<std::uint32_t> attributes(const std::string& path) override {
    if (unreadable_attributes.contains(path)) return std::unexpected(os_error(5, "Access is denied."));
    auto it = nodes.find(path);
    if (it == nodes.end()) return std::unexpected(not_found());
    return it->second.attributes;
  }
  FileKind kind(const std::string& path) override {
    auto it = nodes.find(path);
    if (it == nodes.end()) return FileKind::unreadable;
    return it->second.directory ? FileKind::other : FileKind::regular;
  }
  Status create_dir(const std::string& path) override {
    if (nodes.contains(path)) return std::unexpected(os_error(183, "Cannot create a file when that file already exists."));
    if (!parent_is_dir(path)) return std::unexpected(no_path());
    nodes[path] = {true, kFileAttributeDirectory, {}};
    return {};
  }
  Status create_dir_all(const std::string& path) override {
    auto it = nodes.find(path);
    if (it != nodes.end()) {
      if (it->second.directory) return {};
      return std::unexpected(os_error(183, "Cannot create a file when that file already exists."));
    }
    if (auto parent = parent_path(path)) {
      if (Status s = create_dir_all(*parent); !s) return s;
    }
    return create_dir(path);
  }
  Result<std::vector<DirEntry>> list_dir(const std::string& path) override {
    auto it = nodes.find(path);
    if (it == nodes.end() || !it->second.directory) return std::unexpected(no_path());
    std::vector<DirEntry> entries;
    for (const auto& [p, node] : nodes) {
      if (p != path && parent_path(p) == path) entries.push_back({last_component(p), node.directory});
    }
    return entries;
  }
  Status copy_file(const std::string& from, const std::string& to) override {
    auto it = nodes.find(from);
    if (it == nodes.end() || it->second.directory) return std::unexpected(not_found());
    if (!parent_is_dir(to)) return std::unexpected(no_path());
    auto target = nodes.find(to);
    if (target != nodes.end() && target->second.directory) return std::unexpected(os_error(5, "Access is denied."));
    nodes[to] = it->second;
    return {};
  }
  Status write_file(const std::string& path, std::span<const std::uint8_t> bytes) override {
    writes.push_back(path);
    if (auto it = failing_writes.find(path); it != failing_writes.end()) return std::unexpected(it->second);
    if (!parent_is_dir(path)) return std::unexpected(no_path());
    auto target = nodes.find(path);
    if (target != nodes.end() && target->second.directory) return std::unexpected(os_error(5, "Access is denied."));
    nodes[path] = {false, 0x20u, std::string(bytes.begin(), bytes.end())};
    return {};
  }
  Result<std::string> read_file(const std::string& path) override {
    std::optional<std::string> bytes = content(path);
    if (!bytes) return std::unexpected(not_found());
    if (corrupt_reads.contains(path)) {
      if (bytes->empty()) {
        bytes->push_back('x');
      } else {
        (*bytes)[0] = static_cast<char>((*bytes)[0] ^ 0x01);
      }
    }
    return *bytes;
  }
  Result<std::string> running_program_path() override { return program_path; }
  Status rename(const std::string& from, const std::string& to) override {
    auto it = nodes.find(from);
    if (it == nodes.end()) return std::unexpected(not_found());
    if (!parent_is_dir(to)) return std::unexpected(no_path());
    std::map<std::string, Node> moved;
    for (auto node = nodes.begin(); node != nodes.end();) {
      if (path_starts_with(node->first, from)) {
        moved[to + node->first.substr(from.size())] = node->second;
        node = nodes.erase(node);
      } else {
        ++node;
      }
    }
    nodes.merge(moved);
    return {};
  }
  Status delete_file(const std::string& path) override {
    auto it = nodes.find(path);
    if (it == nodes.end() || it->second.directory) return std::unexpected(not_found());
    nodes.erase(it);
    return {};
  }
  Status remove_dir(const std::string& path) override {
    auto it = nodes.find(path);
    if (it == nodes.end() || !it->second.directory) return std::unexpected(not_found());
    if (list_dir(path)->size() != 0) return std::unexpected(os_error(145, "The directory is not empty."));
    nodes.erase(it);
    return {};
  }

 private:
  bool parent_is_dir(const std::string& path) const {
    auto parent = parent_path(path);
    if (!parent) return false;
    auto it = nodes.find(*parent);
    return it != nodes.end() && it->second.directory;
  }
};

}  // namespace zelvane::setup
