#pragma once
// UTF-8 and UTF-16 conversions of the library's texts.
#include <string>
#include <string_view>

namespace Harnel {

std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

}  // namespace Harnel
