/*
 * Catches log output by swapping the global sink, gives each test its own folder on disk, and
 * parses text into a ready loader.
 */
#pragma once
// Shared helpers of the configuration tests: captured log lines, temporary
// files and a save-then-load round trip.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/render_log.h"

namespace kldx::config_test {

// Collects the warnings and errors logged while it lives.
class CapturedLog {
 public:
  // The sink holds this object's address, so the old sink has to be back before the object dies.
  // Nested captures must end in reverse order, as scopes do.
  CapturedLog() : m_saved(globalLogSink) { globalLogSink = {&CapturedLog::add, this}; }
  ~CapturedLog() { globalLogSink = m_saved; }
  // A copy would restore the old sink on its own destruction, while the original is still
  // capturing.
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  const std::vector<std::string>& lines() const { return m_lines; }
  // Counts lines, not occurrences: a line with the text twice counts once.
  size_t countContaining(const std::string& text) const {
    size_t count = 0;
    for (const std::string& line : m_lines) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

 private:
  static void add(void* self, const char* text, int level, int) {
    if (level >= LogWarning) static_cast<CapturedLog*>(self)->m_lines.emplace_back(text);
  }

  LogSink m_saved;
  std::vector<std::string> m_lines;
};

// Each text is in as many lines as given, and nothing else was logged.
inline void expectLogged(const CapturedLog& log, std::initializer_list<std::pair<const char*, size_t>> expected) {
  size_t total = 0;
  for (const auto& [text, count] : expected) {
    EXPECT_EQ(log.countContaining(text), count) << text;
    total += count;
  }
  EXPECT_EQ(log.lines().size(), total);
}

// A folder of its own, removed afterwards.
class ConfigFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart, the test name the tests within one run.
    m_dir = std::filesystem::temp_directory_path() /
            ("pellorn_config_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string path(const char* name) const { return (m_dir / name).string(); }

  // A file that cannot be opened reads as an empty string.
  static std::string readAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static void writeAll(const std::string& file, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the content is written before
    // the test goes on.
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  std::filesystem::path m_dir;
};

inline std::unique_ptr<ConfigLoad> parsed(const std::string& text) {
  auto loader = createConfigLoader();
  // ASSERT_FALSE cannot be used in a function that returns a value, so a failed parse is recorded
  // and the loader returned anyway.
  EXPECT_FALSE(loader->parse(text.c_str())) << text;
  return loader;
}

}  // namespace kldx::config_test
