#include "hdKelo/converters.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

PXR_NAMESPACE_USING_DIRECTIVE
using HdKelo::vtArrayElement;

namespace {

// Reads text as the C "%i" conversion does (blanks skipped, optional sign,
// "0x" hexadecimal, leading "0" octal, trailing characters ignored). A number
// outside the int range is refused rather than truncated.
bool parseCInteger(const std::string& text, int& out) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 0);
    if (end == begin || errno == ERANGE) return false;
    if (parsed < std::numeric_limits<int>::min() || parsed > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(parsed);
    return true;
}

// The ceiling of a float as an int; NaN and ceilings outside the int range
// have no integer.
bool floatCeilingToInt(float value, int& out) {
    const double ceiling = std::ceil(static_cast<double>(value));
    if (!(ceiling >= std::numeric_limits<int>::min() && ceiling <= std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(ceiling);
    return true;
}

// The text an integer may be read from: a string, a token, or the element
// of a string or token array (empty when the index fails or nothing fits).
std::string integerText(const VtValue& value, int index) {
    std::string text;
    if (value.IsHolding<std::string>()) return value.UncheckedGet<std::string>();
    if (value.IsHolding<TfToken>()) return value.UncheckedGet<TfToken>().GetString();
    if (value.IsHolding<VtStringArray>()) vtStringArrayElement(value.UncheckedGet<VtStringArray>(), index, text);
    else if (value.IsHolding<VtTokenArray>()) {
        if (const TfToken* token = vtArrayElement(value.UncheckedGet<VtTokenArray>(), index)) text = token->GetString();
    }
    return text;
}

}  // namespace

bool vtStringArrayElement(const VtArray<std::string>& array, int index, std::string& out) {
    const std::string* element = vtArrayElement(array, index);
    if (!element) return false;
    out = *element;
    return true;
}

bool vtIntArrayElement(const VtArray<int>& array, int index, int& out) {
    const int* element = vtArrayElement(array, index);
    if (!element) return false;
    out = *element;
    return true;
}

bool vtValueToInt(const VtValue& value, int& out, int index, std::uint8_t flags) {
    if (value.IsHolding<bool>()) {
        out = value.UncheckedGet<bool>() ? 1 : 0;
        return true;
    }
    if (value.IsHolding<int>()) {
        out = value.UncheckedGet<int>();
        return true;
    }
    if (value.IsHolding<std::int64_t>()) {
        // The low 32 bits, wrapped as two's complement.
        out = static_cast<int>(static_cast<std::uint32_t>(value.UncheckedGet<std::int64_t>()));
        return true;
    }
    if (value.IsHolding<float>()) {
        return !(flags & HdKelo::kConvertNoCrossing) && floatCeilingToInt(value.UncheckedGet<float>(), out);
    }
    if (value.IsHolding<VtBoolArray>()) {
        const bool* element = vtArrayElement(value.UncheckedGet<VtBoolArray>(), index);
        if (!element) return false;
        out = *element ? 1 : 0;
        return true;
    }
    if (value.IsHolding<VtIntArray>()) return vtIntArrayElement(value.UncheckedGet<VtIntArray>(), index, out);
    if (flags & HdKelo::kConvertNoText) return false;
    return parseCInteger(integerText(value, index), out);
}

bool vtValueToToken(const VtValue& value, TfToken& out, int index) {
    if (value.IsHolding<VtStringArray>()) {
        const std::string* element = vtArrayElement(value.UncheckedGet<VtStringArray>(), index);
        if (!element) return false;
        out = TfToken(*element);
        return true;
    }
    if (value.IsHolding<std::string>()) out = TfToken(value.UncheckedGet<std::string>());
    else if (value.IsHolding<TfToken>()) out = value.UncheckedGet<TfToken>();
    else if (value.IsHolding<SdfPath>()) out = TfToken(value.UncheckedGet<SdfPath>().GetString());
    else if (value.IsHolding<SdfAssetPath>()) out = TfToken(assetPathToText(value.UncheckedGet<SdfAssetPath>()));
    else return false;
    return true;
}
