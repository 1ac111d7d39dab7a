#pragma once
// Wide texts of the platform's interfaces (names, descriptions) as UTF-8.

#include <memory>
#include <string>

namespace gpu {

// UTF-8 of a wide (UTF-32) text; a null text is empty, and a surrogate or a
// value past U+10FFFF becomes U+FFFD.
std::string narrow(const wchar_t* text);
// The same text, null-terminated, in one shared block: for names kept by
// objects made by the thousand.
std::shared_ptr<const char[]> narrowShared(const wchar_t* text);

}  // namespace gpu
