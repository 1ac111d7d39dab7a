// Values keyed by strings, in string order.
#pragma once

#include "pxr/base/vt/value.h"
#include "pxr/pxr.h"

#include <map>
#include <string>

PXR_NAMESPACE_OPEN_SCOPE

class VT_API VtDictionary : public std::map<std::string, VtValue> {
public:
    using std::map<std::string, VtValue>::map;

    // The value at a ':'-separated path of nested dictionaries, or null.
    const VtValue* GetValueAtPath(const std::string& path) const;
    void SetValueAtPath(const std::string& path, const VtValue& value);
};

VT_TYPE_NAME(VtDictionary, "VtDictionary");
VT_API std::ostream& operator<<(std::ostream& out, const VtDictionary& dictionary);

// Entries of `strong` win; nested dictionaries are merged key by key.
VT_API VtDictionary VtDictionaryOverRecursive(const VtDictionary& strong, const VtDictionary& weak);

PXR_NAMESPACE_CLOSE_SCOPE
