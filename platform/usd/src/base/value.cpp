/*
 * Instantiates the holder functions for the prebuilt value types, and reads, writes, prints and
 * merges nested dictionaries. Paths name nested entries with ':' between keys; reading follows
 * pointers down the levels, while writing copies each nested dictionary, changes the copy and
 * stores it back.
 */
#include "pxr/base/vt/dictionary.h"
#include "pxr/base/vt/value.h"

PXR_NAMESPACE_OPEN_SCOPE

template <class D>
std::shared_ptr<const VtValue::_Holder> VtValue::_HoldCopy(const D& value) {
    return std::make_shared<const _HolderT<D>>(value);
}
template <class D>
std::shared_ptr<const VtValue::_Holder> VtValue::_HoldMove(D&& value) {
    return std::make_shared<const _HolderT<D>>(std::move(value));
}

#define VT_BUILD_HOLDERS_OF(T)                                                           \
    template VT_API std::shared_ptr<const VtValue::_Holder> VtValue::_HoldCopy<T>(const T&); \
    template VT_API std::shared_ptr<const VtValue::_Holder> VtValue::_HoldMove<T>(T &&);
#define VT_BUILD_PREBUILT_HOLDERS(T, NAME) VT_BUILD_HOLDERS_OF(T) VT_BUILD_HOLDERS_OF(VtArray<T>)
// The holder templates are defined in this source file, so these explicit instantiations give
// other translation units something to link to, for each listed type and for its VtArray.
VT_PREBUILT_VALUE_TYPES(VT_BUILD_PREBUILT_HOLDERS)
#undef VT_BUILD_PREBUILT_HOLDERS
#undef VT_BUILD_HOLDERS_OF

const VtValue* VtDictionary::GetValueAtPath(const std::string& path) const {
    const VtDictionary* dictionary = this;
    std::size_t start = 0;
    while (true) {
        // For "a:b" the first pass looks up "a" and moves `start` to 2; the second finds no colon,
        // and the oversized length makes substr take the rest, "b". The pointer returned leads
        // into the dictionary's own storage.
        const std::size_t colon = path.find(':', start);
        const auto it = dictionary->find(path.substr(start, colon - start));
        if (it == dictionary->end()) return nullptr;
        if (colon == std::string::npos) return &it->second;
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
    // A missing entry, or one that holds something other than a dictionary, is replaced by a new
    // dictionary on the way down.
    VtValue& slot = (*this)[path.substr(0, colon)];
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

// Entries of `strong` win, and two dictionaries under one key are merged instead of replaced: {a:
// {x: 1}} over {a: {x: 2, y: 3}, b: 4} gives {a: {x: 1, y: 3}, b: 4}.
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
