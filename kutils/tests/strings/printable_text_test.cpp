// Text from a file as a message shows it: printable ASCII as it stands,
// every other byte as "\xNN".
#include <gtest/gtest.h>

#include <string>

#include "kutils/strings/printable_text.h"

namespace {

TEST(PrintableText, BytesOutsidePrintableAsciiAreEscaped) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"", ""},
      {"/root/cube_01 (x: 2.5) ~!", "/root/cube_01 (x: 2.5) ~!"},
      {"line\nforged", "line\\x0Aforged"},
      {"\x1b[2J\r\t", "\\x1B[2J\\x0D\\x09"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7f\x80\xff", "\\x7F\\x80\\xFF"},
      {"caf\xc3\xa9", "caf\\xC3\\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(KUtils::printableText(c.text), c.shown) << c.shown;
}

// A peer's text may be UTF-8: its bytes from 0x80 on stand, control bytes
// and DEL do not.
TEST(PrintableText, PeerTextKeepsItsNonAsciiBytes) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"GET /caf\xc3\xa9", "GET /caf\xc3\xa9"},
      {"line\nforged\r", "line\\x0Aforged\\x0D"},
      {"\x7f\x80\xff", "\\x7F\x80\xff"},
      // C1 controls and the separators break lines in some readers.
      {"a\xc2\x85" "b\xc2\x9b" "2J", "a\\xC2\\x85" "b\\xC2\\x9B" "2J"},
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a\\xE2\\x80\\xA8" "b\\xE2\\x80\\xA9" "c"},
      {"\xc2\xa0\xe2\x80\xa7\xc2", "\xc2\xa0\xe2\x80\xa7\xc2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KUtils::printableText(c.text, KUtils::KeptBytes::NonAscii), c.shown) << c.shown;
}

}  // namespace
