#include "gui/files/shorten_path.h"

#include <gtest/gtest.h>

namespace {

struct ShortenPathCase {
  const char* path;
  const char* shown;
};

class ShortenPath : public ::testing::TestWithParam<ShortenPathCase> {};

TEST_P(ShortenPath, KeepsTheFirstTwoComponentsAndEnoughOfTheEnd) {
  EXPECT_EQ(shortenPath(QString::fromUtf8(GetParam().path)).toStdString(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShortenPath,
    ::testing::Values(
        ShortenPathCase{"C:\\short.ext", "C:\\short.ext"},
        ShortenPathCase{"C:\\Users\\name\\Documents\\file.ext", "C:\\Users\\...\\Documents\\file.ext"},
        // a leading separator is the first run
        ShortenPathCase{"/home/someone/projects/pellorn/scenes/sample.klscene", "/home/.../scenes/sample.klscene"},
        // a run of separators counts as one and stays as written
        ShortenPathCase{"C:\\\\Users\\\\name\\Documents\\file.ext", "C:\\\\Users\\\\...\\Documents\\file.ext"},
        // only one separator: nothing to leave out
        ShortenPathCase{"C:\\a_rather_long_file_name_of_the_scene.klscene", "C:\\a_rather_long_file_name_of_the_scene.klscene"},
        // the last component alone reaches the prefix
        ShortenPathCase{"C:\\Users\\a_rather_long_file_name_of_the_scene.klscene",
                        "C:\\Users\\a_rather_long_file_name_of_the_scene.klscene"},
        // a long last component: the result stays over 30 characters
        ShortenPathCase{"/a/b/c/a_rather_long_file_name_of_the_scene.klscene",
                        "/a/.../a_rather_long_file_name_of_the_scene.klscene"},
        // the suffix grows by whole components until the text reaches 30
        ShortenPathCase{"C:/data/scenes/ab/cd/ef/gh/last.kl", "C:/data/.../ab/cd/ef/gh/last.kl"}));

}  // namespace
