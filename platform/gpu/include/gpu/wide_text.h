#pragma once
// Wide texts of the platform's interfaces (names, descriptions) as UTF-8.

#include <string>

namespace gpu {

// UTF-8 of a wide text; a null text is empty.
std::string narrow(const wchar_t* text);

}  // namespace gpu
