#pragma once
// Text read from a file (names, a reader's complaint about its bytes) as it
// may stand in a message: every byte outside printable ASCII becomes
// "\xNN", so that a damaged file's raw bytes reach neither the log nor the
// terminal.
#include <string>
#include <string_view>

namespace KUtils {

std::string printableText(std::string_view text);

}  // namespace KUtils
