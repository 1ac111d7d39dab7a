// Paths of prims and properties in a layer's namespace: "/World/Mesh",
// "/World/Mesh.points", "primvars:st" as a property name, relative forms
// ("Child", "../Sibling", ".attr"), and variant selections:
// "/Model{shape=round}Body.points" names a property inside the "round"
// variant of the set "shape" on /Model, "/Model{shape=}" the set. A path is one interned text, so copies,
// comparisons and hashing cost a pointer.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/typeName.h"
#include "pxr/pxr.h"

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class SDF_API SdfPath {
public:
    SdfPath() noexcept = default;
    // An invalid text gives the empty path and a coding error.
    explicit SdfPath(const std::string& text);
    explicit SdfPath(const char* text) : SdfPath(std::string(text ? text : "")) {}

    static const SdfPath& EmptyPath();
    static const SdfPath& AbsoluteRootPath();
    static const SdfPath& ReflexiveRelativePath();
    // Whether `text` is a path (empty text is not); on failure `error` says why.
    static bool IsValidPathString(const std::string& text, std::string* error = nullptr);
    static bool IsValidIdentifier(const std::string& name);
    static bool IsValidNamespacedIdentifier(const std::string& name);

    bool IsEmpty() const noexcept { return _text.IsEmpty(); }
    bool IsAbsolutePath() const noexcept;
    bool IsAbsoluteRootPath() const noexcept;
    bool IsPrimPath() const noexcept;
    bool IsAbsoluteRootOrPrimPath() const noexcept { return IsAbsoluteRootPath() || IsPrimPath(); }
    bool IsRootPrimPath() const noexcept;
    bool IsPropertyPath() const noexcept;
    bool IsPrimPropertyPath() const noexcept { return IsPropertyPath(); }
    bool IsNamespacedPropertyPath() const noexcept;
    // Ends in a variant selection ("/Model{shape=round}").
    bool IsPrimVariantSelectionPath() const noexcept;
    bool IsPrimOrPrimVariantSelectionPath() const noexcept { return IsPrimPath() || IsPrimVariantSelectionPath(); }
    bool ContainsPrimVariantSelection() const noexcept;

    const std::string& GetString() const noexcept { return _text.GetString(); }
    const char* GetText() const noexcept { return _text.GetText(); }
    TfToken GetAsToken() const noexcept { return _text; }
    const TfToken& GetToken() const noexcept { return _text; }
    std::size_t GetPathElementCount() const;

    // The last element: a prim's name or a property's full name.
    const std::string& GetName() const;
    TfToken GetNameToken() const;
    SdfPath GetParentPath() const;
    SdfPath GetPrimPath() const;
    SdfPath GetAbsoluteRootOrPrimPath() const { return GetPrimPath(); }
    std::vector<SdfPath> GetPrefixes() const;

    SdfPath AppendChild(const TfToken& name) const;
    SdfPath AppendProperty(const TfToken& name) const;
    SdfPath AppendElementString(const std::string& element) const;
    // This prim path (or selection) followed by "{variantSet=variant}".
    SdfPath AppendVariantSelection(const std::string& variantSet, const std::string& variant) const;
    // The set and variant of the last selection, or empty texts.
    std::pair<std::string, std::string> GetVariantSelection() const;
    // The same path with every selection taken out ("/Model{shape=round}Body" gives "/Model/Body").
    SdfPath StripAllVariantSelections() const;
    // This path followed by a relative one.
    SdfPath AppendPath(const SdfPath& relative) const;
    SdfPath ReplaceName(const TfToken& name) const;
    SdfPath ReplacePrefix(const SdfPath& oldPrefix, const SdfPath& newPrefix) const;
    bool HasPrefix(const SdfPath& prefix) const;
    SdfPath MakeAbsolutePath(const SdfPath& anchor) const;
    SdfPath GetCommonPrefix(const SdfPath& other) const;

    bool operator==(const SdfPath& other) const noexcept { return _text == other._text; }
    bool operator<(const SdfPath& other) const noexcept { return _text < other._text; }
    std::size_t GetHash() const noexcept { return _text.Hash(); }

    struct Hash {
        std::size_t operator()(const SdfPath& path) const noexcept { return path.GetHash(); }
    };

private:
    static SdfPath _FromValid(std::string text);
    TfToken _text;
};

using SdfPathVector = std::vector<SdfPath>;

inline std::size_t hash_value(const SdfPath& path) noexcept { return path.GetHash(); }
SDF_API std::ostream& operator<<(std::ostream& out, const SdfPath& path);
// The paths in brackets, separated by commas, as the value output of path lists.
SDF_API std::ostream& operator<<(std::ostream& out, const SdfPathVector& paths);

VT_TYPE_NAME(SdfPath, "SdfPath");

PXR_NAMESPACE_CLOSE_SCOPE

template <>
struct std::hash<PXR_NS::SdfPath> {
    std::size_t operator()(const PXR_NS::SdfPath& path) const noexcept { return path.GetHash(); }
};
