// String helpers: printf-style formatting and the dictionary order of names.
#pragma once

#include "pxr/pxr.h"

#include <string>
#include <string_view>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

TF_API std::string TfStringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
TF_API std::vector<std::string> TfStringSplit(std::string_view text, std::string_view separator);
TF_API std::string TfStringJoin(const std::vector<std::string>& parts, const char* separator = " ");
TF_API bool TfStringStartsWith(std::string_view text, std::string_view prefix);
TF_API bool TfStringEndsWith(std::string_view text, std::string_view suffix);
TF_API std::string TfGetBaseName(std::string_view path);
TF_API std::string TfGetPathName(std::string_view path);
TF_API std::string TfStringGetSuffix(std::string_view name, char delimiter = '.');

// Dictionary order: letters compare without case, runs of digits by their
// value ("a2" before "a10"); on otherwise equal strings the first difference
// decides, upper case before lower case and fewer leading zeros first.
struct TF_API TfDictionaryLessThan {
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

PXR_NAMESPACE_CLOSE_SCOPE
