#pragma once
// Helpers of the tests of renderer plug-in libraries: a real library loaded
// through the default plug-in manager with a recording host, enumeration
// through a lambda, and a reader of the libraries' TSV data files.

#include <gtest/gtest.h>
#include <kelo/recording_host.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/recording_progress.h"

namespace plugin_test {

struct ManagerDeleter {
  void operator()(PluginManager* manager) const { KUtils::deletePluginManager(manager); }
};
using Manager = std::unique_ptr<PluginManager, ManagerDeleter>;

class LoadedLibrary {
 public:
  LoadedLibrary(const std::string& path, int32_t apiMajorVersion)
      : host(apiMajorVersion), manager(KUtils::newDefaultPluginManager()) {
    library = manager->loadLibrary(path.c_str(), &host, &progress);
  }
  ~LoadedLibrary() { manager->unloadAllLibraries(&host); }

  KUtils::KeloPluginDesc* desc(const char* name) const {
    return static_cast<KUtils::KeloPluginDesc*>(manager->getPluginDescByName(name));
  }

  RecordingProgress progress;
  KUtils::KeloRecordingHost host;
  Manager manager;
  PluginLibDesc* library = nullptr;
};

// A folder of its own holding copies of libraries: a copy loads as a module
// of its own, so its initialisers run again whatever other tests loaded, and
// a copy that a manager refuses (and so leaves loaded) pins no other test's
// module.
class LibraryFolder {
 public:
  LibraryFolder() {
    static int serial = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("plugin_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::create_directories(folder_);
  }
  ~LibraryFolder() { std::filesystem::remove_all(folder_); }
  LibraryFolder(const LibraryFolder&) = delete;
  LibraryFolder& operator=(const LibraryFolder&) = delete;

  // Copies `library` into the folder; the copy's path.
  std::string add(const std::string& library) const {
    const std::filesystem::path copy = folder_ / std::filesystem::path(library).filename();
    std::filesystem::copy_file(library, copy);
    return copy.string();
  }
  // The folder, with a closing separator.
  std::string path() const { return folder_.string() + "/"; }

 private:
  std::filesystem::path folder_;
};

// Whether one of the texts holds `part`.
inline bool contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& text : texts) {
    if (text.find(part) != std::string::npos) return true;
  }
  return false;
}

// Calls f with each descriptor the library hands out, in its own order.
template <class F>
int32_t enumerate(PluginLibDesc* library, F f) {
  struct Visit final : EnumPluginDescCallback {
    explicit Visit(F& f) : f_(f) {}
    int32_t visit(PluginDesc* desc) override { return f_(desc); }
    F& f_;
  } visit(f);
  return library->enumerate(&visit);
}

// The lines of a TSV file without header, split at each TAB.
inline std::vector<std::vector<std::string>> readTsv(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

inline void appendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A JSON string literal, or nullopt for the bare word null.
inline std::optional<std::string> jsonText(const std::string& field) {
  if (field == "null") return std::nullopt;
  EXPECT_GE(field.size(), 2u);
  EXPECT_EQ(field.front(), '"');
  EXPECT_EQ(field.back(), '"');
  std::string out;
  for (size_t i = 1; i + 1 < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    const char escaped = field[++i];
    switch (escaped) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'u': appendUtf8(out, static_cast<unsigned>(std::stoul(field.substr(i + 1, 4), nullptr, 16))); i += 4; break;
      default: out += escaped; break;
    }
  }
  return out;
}

}  // namespace plugin_test
