#pragma once
// Text from a peer as it may stand in a log line: control characters become
// "\xNN", so that a peer's line break cannot start a forged line of its own.

#include <string>
#include <string_view>

std::string loggableText(std::string_view text);
