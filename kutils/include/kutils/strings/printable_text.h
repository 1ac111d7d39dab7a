#pragma once
// Text from outside (a file's names, a reader's complaint about its bytes, a
// peer's request) as it may stand in a message: every byte outside printable
// ASCII becomes "\xNN", so that raw bytes reach neither the log nor the
// terminal and a line break cannot start a forged line of its own. Text that
// may be UTF-8 (a peer's) keeps its bytes from 0x80 on, except those of the
// C1 controls (U+0080-U+009F) and the line and paragraph separators (U+2028,
// U+2029), which some readers take as line breaks.
#include <string>
#include <string_view>

namespace KUtils {

enum class KeptBytes { None, NonAscii };

std::string printableText(std::string_view text, KeptBytes kept = KeptBytes::None);

}  // namespace KUtils
