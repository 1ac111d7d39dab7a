// The window's strings become the program's UTF-8 texts and back through
// the text holder, whatever their characters.
#include "app/shell_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ShellText, WindowStringsAndProgramTextsRoundTripEveryCharacter) {
  struct Case {
    const char* utf8;
  };
  // Plain, accented, wide and outside the basic plane (a surrogate pair).
  for (const Case c : {Case{"Camera 1"}, Case{"Kamera S\xc3\xbc" "d"}, Case{"\xe6\x9d\xb1\xe4\xba\xac"},
                       Case{"clip \xf0\x9f\x8e\xa5"}, Case{""}}) {
    SCOPED_TRACE(c.utf8);
    const QString window = QString::fromUtf8(c.utf8);
    const KUtils::CharString text = charStringOf(window);
    ASSERT_NE(text.ptr(), nullptr);
    EXPECT_STREQ(text.ptr(), c.utf8);
    EXPECT_EQ(qStringOf(text), window);
  }
  EXPECT_TRUE(qStringOf(KUtils::CharString()).isEmpty());
}

}  // namespace
