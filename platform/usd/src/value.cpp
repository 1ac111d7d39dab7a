/*
 * Makes type names readable and gives nested dictionaries path access, printing and merging. A
 * path such as "a:b" names key b in the dictionary held under key a. Inner dictionaries live
 * inside values, so a write copies each level, changes the copy and stores it back.
 */
#include "pxr/base/vt/dictionary.h"
#include "pxr/base/vt/value.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>

PXR_NAMESPACE_OPEN_SCOPE

std::string Vt_DemangledName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                      &std::free);
    std::string text = status == 0 && name ? name.get() : type.name();
    // Names of this layer's own types read as USD writes them.
    const std::string prefix = "pxr::";
    // Removes every occurrence, so template arguments are shortened too: "Box<pxr::Item>" becomes
    // "Box<Item>".
    for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
    return text;
}

const VtValue* VtDictionary::GetValueAtPath(const std::string& path) const {
    const VtDictionary* dictionary = this;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = path.find(':', start);
        // For the last part `colon` is npos, and the huge count that results makes substr take the
        // rest of the path.
        const auto it = dictionary->find(path.substr(start, colon - start));
        if (it == dictionary->end()) return nullptr;
        if (colon == std::string::npos) return &it->second;
        // A path can't go on through a value that isn't a dictionary.
        if (!it->second.IsHolding<VtDictionary>()) return nullptr;
        dictionary = &it->second.UncheckedGet<VtDictionary>();
        start = colon + 1;
    }
}

void VtDictionary::SetValueAtPath(const std::string& path, const VtValue& value) {
    const std::size_t colon = path.find(':');
    if (colon == std::string::npos) {
        (*this)[path] = value;
        return;
    }
    VtValue& slot = (*this)[path.substr(0, colon)];
    // A missing or non-dictionary value counts as an empty dictionary and is replaced: with a = 1,
    // setting "a:b" to 2 leaves {a: {b: 2}}.
    VtDictionary nested = slot.GetWithDefault<VtDictionary>();
    nested.SetValueAtPath(path.substr(colon + 1), value);
    slot = VtValue(std::move(nested));
}

std::ostream& operator<<(std::ostream& out, const VtDictionary& dictionary) {
    out << '{';
    bool first = true;
    for (const auto& [key, value] : dictionary) {
        out << (first ? "" : ", ") << key << ": " << value;
        first = false;
    }
    return out << '}';
}

// Strong entries win, and only keys where both sides hold dictionaries are merged: {a: {x: 1}}
// over {a: {x: 2, y: 3}, b: 4} gives {a: {x: 1, y: 3}, b: 4}.
VtDictionary VtDictionaryOverRecursive(const VtDictionary& strong, const VtDictionary& weak) {
    VtDictionary result = weak;
    for (const auto& [key, value] : strong) {
        auto it = result.find(key);
        if (it != result.end() && value.IsHolding<VtDictionary>() && it->second.IsHolding<VtDictionary>())
            it->second = VtDictionaryOverRecursive(value.UncheckedGet<VtDictionary>(),
                                                   it->second.UncheckedGet<VtDictionary>());
        else
            result[key] = value;
    }
    return result;
}

PXR_NAMESPACE_CLOSE_SCOPE
