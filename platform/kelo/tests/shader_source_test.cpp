#include <gtest/gtest.h>
#include <kelo/parameter.h>
#include <kelo/shader_source.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using KUtils::ShaderSource;

TEST(KeloShaderSource, AppendsFormattedText) {
  ShaderSource source;
  source.printf("color %f %f %f %f\n", 0.5, 0.25, 1.0, 0.0);
  source.printf("%s %d", "id", 7);
  source.printf("%s", "");
  EXPECT_EQ(source.text(), "color 0.500000 0.250000 1.000000 0.000000\nid 7");
  EXPECT_EQ(KUtils::RTTexInterface::getFrameTimeFromOCLData(KUtils::OCLData{2.5}), 2.5);
}

// Switches the process to a locale with a decimal comma: an installed one, or
// one compiled into a private folder when the locale sources are at hand.
class CommaLocale {
 public:
  CommaLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      if (std::setlocale(LC_ALL, name)) {
        name_ = name;
        return;
      }
    }
    std::error_code error;
    folder_ = std::filesystem::temp_directory_path(error) / ("kelo_locale_" + std::to_string(getpid()));
    if (error || !std::filesystem::create_directories(folder_, error)) return;
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (folder_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    setenv("LOCPATH", folder_.c_str(), 1);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) name_ = "de_DE.UTF-8 (compiled)";
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
    if (!folder_.empty()) {
      unsetenv("LOCPATH");
      std::error_code error;
      std::filesystem::remove_all(folder_, error);
    }
  }
  const std::string& name() const { return name_; }

 private:
  std::string previous_;
  std::string name_;
  std::filesystem::path folder_;
};

TEST(KeloShaderSource, NumbersUseTheCLocaleWhateverTheProcessLocale) {
  CommaLocale locale;
  if (locale.name().empty()) GTEST_SKIP() << "no locale with a decimal comma is available";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  ShaderSource source;
  source.printf("color %f", 0.5);
  EXPECT_STREQ(probe, "0,5") << locale.name();
  EXPECT_EQ(source.text(), "color 0.500000");
}

}  // namespace
