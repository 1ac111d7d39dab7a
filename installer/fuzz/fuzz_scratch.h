#pragma once
// The scratch tree the installer fuzz targets run in: an install prefix with
// sentinel files beside it, and the home, configuration, data and temporary
// folders of the run below the same root, so that the registry, the menus,
// the clean-up log and temporary files never reach the machine's own.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "console_log.h"

namespace InstallerFuzz {

// The engine's console output, dropped: the targets judge by effects.
class DiscardingConsole : public PConsole {
 public:
  DiscardingConsole() { flags = 0; }
  void write(const char*, int64_t) override {}
};

// <root>/prefix is the install prefix; <root>/outside and <root>/sentinel
// lie beside it and must come through every run unchanged.
class ScratchTree {
 public:
  explicit ScratchTree(const char* name) {
    std::string pattern = "/tmp/" + std::string(name) + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    prefix = root / "prefix";
    outside = root / "outside";
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
  }
  ~ScratchTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  // Everything below the root made afresh: no run sees what an earlier one
  // left (a registry entry or a log would make it a different run).
  void reset() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(root, ignored))
      std::filesystem::remove_all(entry.path(), ignored);
    for (const char* name : {"home", "config", "data", "tmp", "prefix"})
      std::filesystem::create_directories(root / name, ignored);
    std::filesystem::create_directories(outside / "empty", ignored);
    for (const std::filesystem::path& file : {outside / "sentinel", root / "sentinel"}) write(file, kSentinelText);
  }

  bool outsideUnchanged() const {
    namespace fs = std::filesystem;
    return read(outside / "sentinel") == kSentinelText && read(root / "sentinel") == kSentinelText &&
           fs::is_directory(fs::symlink_status(outside / "empty")) && fs::is_directory(fs::symlink_status(outside));
  }

  // `text` with "@P" replaced by the prefix and "@O" by the outside folder,
  // so that inputs can name both.
  std::string substitute(std::string_view text) const {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '@' && i + 1 < text.size() && (text[i + 1] == 'P' || text[i + 1] == 'O')) {
        out += (text[i + 1] == 'P' ? prefix : outside).string();
        ++i;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  static void write(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root;
  std::filesystem::path prefix;
  std::filesystem::path outside;

 private:
  static constexpr std::string_view kSentinelText = "sentinel: must stay as it is";
};

}  // namespace InstallerFuzz
