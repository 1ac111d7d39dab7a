#include "kutils/strings/locale_guard.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string formatted(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string numericLocale() { return std::setlocale(LC_NUMERIC, nullptr); }

// Compiles two locales, one with a decimal comma and one with a decimal
// point, into a private folder and points LOCPATH at it, so the test needs no
// installed locale.
class LocaleGuardTest : public ::testing::Test {
 protected:
  static constexpr const char* kCommaLocale = "comma_TEST";
  static constexpr const char* kPointLocale = "point_TEST";

  void SetUp() override {
    char pattern[] = "/tmp/locale_guard_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    compile(kCommaLocale, ",");
    compile(kPointLocale, ".");
    setenv("LOCPATH", m_dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, kCommaLocale), nullptr);
    ASSERT_EQ(formatted(1.5), "1,5");
  }

  void TearDown() override {
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(m_dir);
  }

  void compile(const char* name, const char* decimalPoint) {
    const std::filesystem::path source = m_dir / (std::string(name) + ".src");
    std::ofstream(source) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                          << "LC_NUMERIC\ndecimal_point \"" << decimalPoint
                          << "\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n";
    const std::string command = "localedef -c -i '" + source.string() +
                                "' -f ANSI_X3.4-1968 '" + (m_dir / name).string() +
                                "' >/dev/null 2>&1";
    // localedef reports the categories it was not given as warnings (exit 1).
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << command;
  }

  std::filesystem::path m_dir;
};

TEST_F(LocaleGuardTest, SwitchesCommaLocaleToCAndBack) {
  {
    kldx::LocaleGuard guard;
    EXPECT_EQ(formatted(1.5), "1.5");
    // Only this thread's locale changed.
    EXPECT_EQ(numericLocale(), kCommaLocale);
  }
  EXPECT_EQ(numericLocale(), kCommaLocale);
  EXPECT_EQ(formatted(1.5), "1,5");
}

TEST_F(LocaleGuardTest, NestedGuardsRestoreOnlyWhatTheyChanged) {
  {
    kldx::LocaleGuard outer;
    {
      kldx::LocaleGuard inner;  // finds "." already: changes nothing
      EXPECT_EQ(formatted(1.5), "1.5");
    }
    EXPECT_EQ(formatted(1.5), "1.5");
  }
  EXPECT_EQ(formatted(1.5), "1,5");
}

using LocaleGuardConcurrency = LocaleGuardTest;

TEST_F(LocaleGuardConcurrency, OtherThreadsKeepTheirLocale) {
  kldx::LocaleGuard guard;
  std::string other;
  std::thread([&] { other = formatted(2.5); }).join();
  EXPECT_EQ(other, "2,5");
  EXPECT_EQ(formatted(2.5), "2.5");
}

TEST_F(LocaleGuardTest, LeavesPointLocaleAlone) {
  ASSERT_NE(std::setlocale(LC_NUMERIC, kPointLocale), nullptr);
  {
    kldx::LocaleGuard guard;
    EXPECT_EQ(numericLocale(), kPointLocale);
    EXPECT_EQ(formatted(1.5), "1.5");
    // Another part of the program changes the locale meanwhile: the guard
    // does not restore what it did not change.
    std::setlocale(LC_NUMERIC, kCommaLocale);
  }
  EXPECT_EQ(numericLocale(), kCommaLocale);
  EXPECT_EQ(formatted(1.5), "1,5");
}

}  // namespace
