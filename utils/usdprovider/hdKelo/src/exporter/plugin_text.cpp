/*
 * Formats keys and plug-in references as text; the name helpers swap a null C string for an empty
 * one, since a std::string cannot be built from null.
 */
#include "plugin_text.h"

#include <array>
#include <charconv>

namespace HdKelo {

std::string hexText(std::uint64_t value) {
    // Sixteen hexadecimal digits hold any 64-bit value, so the conversion cannot run out of room.
    std::array<char, 16> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16);
    std::string text(digits.data(), result.ptr);
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string pluginNameText(const Kelo::Plugin& plugin) {
    const char* name = plugin.handle ? plugin.handle->getPluginName() : nullptr;
    return name ? name : "";
}

std::string pluginTypeText(const Kelo::Plugin& plugin) {
    const char* type = plugin.handle ? KUtils::getPluginTypeName(plugin.handle) : nullptr;
    return type ? type : "";
}

}  // namespace HdKelo
