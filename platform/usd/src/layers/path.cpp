/*
 * Checks, takes apart and edits scene paths, each held as one text token. The small readers at the
 * top move a cursor over the text, and IsValidPathString chains them into the grammar that the
 * public constructor applies. The queries and edits work on the text directly: PropertyDot tells
 * the property from the prim part, and the edits hand their result to _FromValid, which checks
 * nothing. An edit that cannot be done gives the empty path, so a caller tests the result with
 * IsEmpty.
 */
#include "pxr/usd/sdf/path.h"

#include "pxr/base/tf/diagnostic.h"

#include <ostream>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// Plain ranges rather than std::isalpha: the locale plays no part, and the bytes of a non-ASCII
// character are refused.
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Reads an identifier at `i`; false when none starts there.
bool ReadIdentifier(const std::string& s, std::size_t& i) {
    // A failed read leaves `i` where it was; a good one leaves it just past the identifier.
    if (i >= s.size() || !IsIdentStart(s[i])) return false;
    while (i < s.size() && IsIdentChar(s[i])) ++i;
    return true;
}

// Reads identifiers joined by single colons, such as "a:b". A colon must lead to another
// identifier: "a:" and "a::b" both fail with `i` at 2, just past the first colon, which is the
// place an error message then names.
bool ReadNamespacedIdentifier(const std::string& s, std::size_t& i) {
    if (!ReadIdentifier(s, i)) return false;
    while (i < s.size() && s[i] == ':') {
        ++i;
        if (!ReadIdentifier(s, i)) return false;
    }
    return true;
}

// Variant names also take '|' and '-', and may start with a digit.
bool IsVariantChar(char c) { return IsIdentChar(c) || c == '|' || c == '-'; }

// Reads "{set=variant}" at `i` (the variant may be empty: the variant set itself).
bool ReadVariantSelection(const std::string& s, std::size_t& i) {
    // On failure `i` stays where the syntax broke, not where the selection began, so the caller's
    // message points at the fault.
    if (i >= s.size() || s[i] != '{') return false;
    ++i;
    if (!ReadIdentifier(s, i) || i >= s.size() || s[i] != '=') return false;
    ++i;
    while (i < s.size() && IsVariantChar(s[i])) ++i;
    if (i >= s.size() || s[i] != '}') return false;
    ++i;
    return true;
}

// Where the property part of a valid path starts (its '.'), or npos. The
// property is the last element and its name holds no '.': the search
// goes back from the end no further than the last '/' or selection, so a
// deep path costs no more than a shallow one.
std::size_t PropertyDot(const std::string& s) {
    for (std::size_t i = s.size(); i-- > 0;) {
        if (s[i] == '/' || s[i] == '}') break;
        if (s[i] != '.') continue;
        // A leading dot starts a property only in a path like ".x"; in "." and ".." it is part of
        // the step itself.
        const bool relativeProperty = i == 0 && s.size() > 1 && s[1] != '.';
        // In "/A/B.x" the dot at 4 follows an identifier character, so 4 is returned. In "../.."
        // the last dot follows another dot, so the search ends with npos.
        if (relativeProperty || (i > 0 && (IsIdentChar(s[i - 1]) || s[i - 1] == '}'))) return i;
        break;
    }
    return std::string::npos;
}

// Where the last prim element starts: after the last '/' or selection.
std::size_t LastElementStart(const std::string& s, std::size_t end) {
    // The search starts at the last character before `end`, and the test for 0 keeps the
    // subtraction from wrapping. "/A/B" gives 3; "/A{v=x}B" gives 7, since a child follows its
    // selection without a slash.
    const std::size_t cut = s.find_last_of("/}", end == 0 ? 0 : end - 1);
    return cut == std::string::npos ? 0 : cut + 1;
}

}  // namespace

bool SdfPath::IsValidIdentifier(const std::string& name) {
    std::size_t i = 0;
    return ReadIdentifier(name, i) && i == name.size();
}

bool SdfPath::IsValidNamespacedIdentifier(const std::string& name) {
    std::size_t i = 0;
    return ReadNamespacedIdentifier(name, i) && i == name.size();
}

// Walks the text once from left to right: leading ".." steps, then prim elements with their
// selections, then at most one property. The text is valid only if the walk ends exactly at its
// end.
bool SdfPath::IsValidPathString(const std::string& s, std::string* error) {
    // Positions in messages count from 1. It returns false so that a caller can write `return
    // fail(i)`, and `error` may be null.
    auto fail = [&](std::size_t at) {
        if (error) *error = "syntax error at character " + std::to_string(at + 1) + " of '" + s + "'";
        return false;
    };
    if (s.empty()) return fail(0);
    if (s == "/" || s == ".") return true;
    std::size_t i = 0;
    const bool absolute = s[0] == '/';
    bool prefix = false;
    if (absolute) {
        i = 1;
    } else if (s[0] == '.' && s.size() > 1 && s[1] != '.') {
        ++i;
        // A relative property is the whole path: after ".x:y" nothing more may follow.
        return ReadNamespacedIdentifier(s, i) && i == s.size() ? true : fail(i);
    } else {
        // Takes the leading steps: in "../../A" `i` goes from 0 to 3 to 6. The return at the end
        // of the text comes before the step over '/', so `i` never passes the end, where compare
        // would throw.
        while (s.compare(i, 2, "..") == 0 && (i + 2 == s.size() || s[i + 2] == '/')) {
            i += 2;
            prefix = true;
            if (i == s.size()) return true;
            ++i;
        }
    }
    bool element = false;
    while (ReadIdentifier(s, i)) {
        element = true;
        bool selected = false;
        // Only absolute paths take selections. For "A{v=x}" this loop is skipped, the element loop
        // ends at the '{' and the last check fails there, at character 2.
        while (absolute && i < s.size() && s[i] == '{') {
            if (!ReadVariantSelection(s, i)) return fail(i);
            selected = true;
        }
        // A child follows a selection directly, without '/'.
        if (selected && i < s.size() && IsIdentStart(s[i])) continue;
        // There is one spelling for a child of a variant: "/A{v=x}B" is valid, "/A{v=x}/B" is not.
        // Equal paths can therefore be compared as text.
        if (selected && i < s.size() && s[i] == '/') return fail(i);
        if (i < s.size() && s[i] == '/') {
            ++i;
            // A trailing slash is refused: "/A/" fails at character 4.
            if (i == s.size()) return fail(i);
            continue;
        }
        break;
    }
    // Reached without an element by "/.x", as the root takes no property, and by "../", whose
    // slash leads nowhere.
    if (!element) return fail(i);
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!ReadNamespacedIdentifier(s, i)) return fail(i);
    }
    (void)prefix;
    // Whatever the walk could not read makes the path invalid: "/A b" stops at the space,
    // character 3.
    return i == s.size() ? true : fail(i);
}

// Ill-formed text reports a coding error and leaves the path empty; empty text makes the empty
// path without a report.
SdfPath::SdfPath(const std::string& text) {
    if (text.empty()) return;
    std::string error;
    if (IsValidPathString(text, &error))
        _text = TfToken(text);
    else
        TF_CODING_ERROR("Ill-formed SdfPath <%s>: %s", text.c_str(), error.c_str());
}

// Skips the grammar check, so the caller must pass text that is well formed by construction. Text
// from outside goes through the constructor or IsValidPathString first.
SdfPath SdfPath::_FromValid(std::string text) {
    SdfPath path;
    path._text = TfToken(text);
    return path;
}

const SdfPath& SdfPath::EmptyPath() {
    static const SdfPath empty;
    return empty;
}

const SdfPath& SdfPath::AbsoluteRootPath() {
    static const SdfPath root = _FromValid("/");
    return root;
}

const SdfPath& SdfPath::ReflexiveRelativePath() {
    static const SdfPath reflexive = _FromValid(".");
    return reflexive;
}

bool SdfPath::IsAbsolutePath() const noexcept { return !IsEmpty() && GetString()[0] == '/'; }

bool SdfPath::IsAbsoluteRootPath() const noexcept { return GetString() == "/"; }

bool SdfPath::IsPropertyPath() const noexcept { return !IsEmpty() && PropertyDot(GetString()) != std::string::npos; }

bool SdfPath::IsNamespacedPropertyPath() const noexcept {
    // The search starts at the property's dot, so only a colon in the property's own name counts.
    return IsPropertyPath() && GetString().find(':', PropertyDot(GetString())) != std::string::npos;
}

// A path that ends in a selection names a variant, not a prim: "/A{v=x}" is refused here, while
// "/A{v=x}B" is a prim path.
bool SdfPath::IsPrimPath() const noexcept {
    if (IsEmpty() || IsPropertyPath() || IsAbsoluteRootPath()) return false;
    const std::string& s = GetString();
    return s != "." && !s.ends_with("..") && !s.ends_with('}');
}

bool SdfPath::IsPrimVariantSelectionPath() const noexcept {
    return !IsPropertyPath() && GetString().ends_with('}');
}

bool SdfPath::ContainsPrimVariantSelection() const noexcept { return GetString().find('{') != std::string::npos; }

std::pair<std::string, std::string> SdfPath::GetVariantSelection() const {
    if (!IsPrimVariantSelectionPath()) return {};
    const std::string& s = GetString();
    // Only the last selection is read. In "/A{v=x}" the brace is at 2 and the '=' at 4, which
    // gives "v" and "x".
    const std::size_t open = s.rfind('{');
    const std::size_t equals = s.find('=', open);
    return {s.substr(open + 1, equals - open - 1), s.substr(equals + 1, s.size() - equals - 2)};
}

SdfPath SdfPath::AppendVariantSelection(const std::string& variantSet, const std::string& variant) const {
    std::string selection = "{" + variantSet + "=" + variant + "}";
    std::size_t at = 0;
    // Reading the new selection back checks both names at once. The test against its size catches
    // a variant that holds a '}': "x}B" would end the read early and leave text behind.
    if (!IsAbsolutePath() || !(IsPrimPath() || IsPrimVariantSelectionPath()) ||
        !ReadVariantSelection(selection, at) || at != selection.size()) {
        TF_CODING_ERROR("Cannot append variant selection %s to <%s>", selection.c_str(), GetText());
        return SdfPath();
    }
    return _FromValid(GetString() + selection);
}

SdfPath SdfPath::StripAllVariantSelections() const {
    if (!ContainsPrimVariantSelection()) return *this;
    std::string out;
    const std::string& s = GetString();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '{') {
            out += s[i];
            continue;
        }
        // Jumps to the closing brace, and the loop's own step passes it. A slash is put back only
        // before a child: "/A{v=x}B" becomes "/A/B", while "/A{v=x}{w=y}.p" becomes "/A.p".
        i = s.find('}', i);
        if (i + 1 < s.size() && IsIdentStart(s[i + 1])) out += '/';
    }
    return _FromValid(out);
}

bool SdfPath::IsRootPrimPath() const noexcept {
    return IsAbsolutePath() && IsPrimPath() && GetString().find('/', 1) == std::string::npos;
}

std::size_t SdfPath::GetPathElementCount() const {
    if (IsEmpty() || IsAbsoluteRootPath() || GetString() == ".") return 0;
    const std::string& s = GetString();
    // Starts at 1 for the first element, whose leading slash the loop skips. "/A/B.x" counts 3: A,
    // the slash before B, and the property. "/A{v=x}B" also counts 3, as a selection is an element
    // of its own. For ".x" the property is the first element, so it is not added again.
    std::size_t count = 1;
    const std::size_t dot = PropertyDot(s);
    const std::size_t primEnd = dot == std::string::npos ? s.size() : dot;
    for (std::size_t i = 1; i < primEnd; ++i)
        count += s[i] == '/' || (s[i] == '}' && i + 1 < primEnd && IsIdentStart(s[i + 1])) || s[i] == '{';
    if (dot != std::string::npos && dot > 0) ++count;
    return count;
}

// The last element's name: the full namespaced name of a property, the variant's name for a path
// ending in a selection, otherwise the text after the last slash or selection.
TfToken SdfPath::GetNameToken() const {
    if (IsEmpty() || IsAbsoluteRootPath()) return TfToken();
    const std::string& s = GetString();
    const std::size_t dot = PropertyDot(s);
    if (dot != std::string::npos) return TfToken(s.substr(dot + 1));
    if (IsPrimVariantSelectionPath()) return TfToken(GetVariantSelection().second);
    return TfToken(s.substr(LastElementStart(s, s.size())));
}

const std::string& SdfPath::GetName() const { return GetNameToken().GetString(); }

// Removes one element, trying the property first, then the relative steps, then selections, then
// plain children. "/A.x" gives "/A", "/A{v=x}" gives "/A" and "A" gives ".". The root's parent is
// the empty path, which ends walks upward.
SdfPath SdfPath::GetParentPath() const {
    if (IsEmpty() || IsAbsoluteRootPath()) return SdfPath();
    const std::string& s = GetString();
    if (const std::size_t dot = PropertyDot(s); dot != std::string::npos)
        return dot == 0 ? ReflexiveRelativePath() : _FromValid(s.substr(0, dot));
    // Relative paths have no top: "." leads to "..", then to "../..", and so on, so a loop over
    // parents needs its own stop.
    if (s == ".") return _FromValid("..");
    if (s.ends_with("..")) return _FromValid(s + "/..");
    if (s.ends_with('}')) return _FromValid(s.substr(0, s.rfind('{')));
    // A child of a variant is cut just after the '}', so "/A{v=x}B" gives "/A{v=x}". Cutting at
    // the last slash would lose A as well.
    if (const std::size_t start = LastElementStart(s, s.size()); start > 0 && s[start - 1] == '}')
        return _FromValid(s.substr(0, start));
    const std::size_t slash = s.rfind('/');
    if (slash == std::string::npos) return ReflexiveRelativePath();
    return slash == 0 ? AbsoluteRootPath() : _FromValid(s.substr(0, slash));
}

SdfPath SdfPath::GetPrimPath() const {
    if (IsEmpty()) return SdfPath();
    const std::size_t dot = PropertyDot(GetString());
    if (dot == std::string::npos) return *this;
    return dot == 0 ? ReflexiveRelativePath() : _FromValid(GetString().substr(0, dot));
}

std::vector<SdfPath> SdfPath::GetPrefixes() const {
    std::vector<SdfPath> prefixes;
    // Stops at "." and ".." too, since their parents never become empty. Inserting at the front
    // puts the shortest first: "/A/B.x" gives "/A", "/A/B", "/A/B.x".
    for (SdfPath p = *this; !p.IsEmpty() && !p.IsAbsoluteRootPath() && p.GetString() != "." &&
                            !p.GetString().ends_with("..");
         p = p.GetParentPath())
        prefixes.insert(prefixes.begin(), p);
    return prefixes;
}

SdfPath SdfPath::AppendChild(const TfToken& name) const {
    if (IsEmpty() || IsPropertyPath() || !IsValidIdentifier(name.GetString())) {
        TF_CODING_ERROR("Cannot append child '%s' to path <%s>", name.GetText(), GetText());
        return SdfPath();
    }
    const std::string& s = GetString();
    if (s == "/") return _FromValid("/" + name.GetString());
    if (s == ".") return _FromValid(name.GetString());
    // No slash after a selection, to keep to the only spelling IsValidPathString accepts.
    return _FromValid(s + (s.ends_with('}') ? "" : "/") + name.GetString());
}

SdfPath SdfPath::AppendProperty(const TfToken& name) const {
    if (IsEmpty() || IsPropertyPath() || IsAbsoluteRootPath() || !IsValidNamespacedIdentifier(name.GetString())) {
        TF_CODING_ERROR("Cannot append property '%s' to path <%s>", name.GetText(), GetText());
        return SdfPath();
    }
    // "." stands for the prim itself, so its property is written ".x", not "..x".
    if (GetString() == ".") return _FromValid("." + name.GetString());
    return _FromValid(GetString() + "." + name.GetString());
}

SdfPath SdfPath::AppendElementString(const std::string& element) const {
    if (element.starts_with(".")) return AppendProperty(TfToken(element.substr(1)));
    return AppendChild(TfToken(element));
}

// Applies `relative` one element at a time: "/A/B" with "../C.x" goes to "/A", then "/A/C", then
// "/A/C.x". The property is split off first because it is joined by a dot and can only come last.
SdfPath SdfPath::AppendPath(const SdfPath& relative) const {
    if (IsEmpty() || relative.IsEmpty() || relative.IsAbsolutePath()) {
        TF_CODING_ERROR("Cannot append <%s> to <%s>", relative.GetText(), GetText());
        return SdfPath();
    }
    const std::string& s = relative.GetString();
    if (s == ".") return *this;
    SdfPath result = *this;
    const std::size_t dot = PropertyDot(s);
    const std::string primPart = s.substr(0, dot == std::string::npos ? s.size() : dot);
    std::size_t start = 0;
    while (start < primPart.size()) {
        std::size_t end = primPart.find('/', start);
        if (end == std::string::npos) end = primPart.size();
        const std::string element = primPart.substr(start, end - start);
        result = element == ".." ? result.GetParentPath() : result.AppendChild(TfToken(element));
        // More ".." steps than there are parents end here: "/A" with "../../B" reaches the root,
        // then the empty path, which is returned without trying B.
        if (result.IsEmpty()) return result;
        start = end + 1;
    }
    if (dot != std::string::npos) result = result.AppendProperty(TfToken(s.substr(dot + 1)));
    return result;
}

// Paths that are neither a property nor a prim, such as "/" or one ending in a selection, have no
// name to replace and give the empty path.
SdfPath SdfPath::ReplaceName(const TfToken& name) const {
    if (IsPropertyPath()) return GetParentPath().AppendProperty(name);
    if (IsPrimPath()) return GetParentPath().AppendChild(name);
    return SdfPath();
}

bool SdfPath::HasPrefix(const SdfPath& prefix) const {
    if (IsEmpty() || prefix.IsEmpty()) return false;
    if (*this == prefix) return true;
    const std::string& s = GetString();
    const std::string& p = prefix.GetString();
    if (p == "/") return IsAbsolutePath();
    if (s.size() <= p.size() || s.compare(0, p.size(), p) != 0) return false;
    // Equal text has been a prefix already and shorter text has been refused, so this index is in
    // range. The next character must begin a new element: "/A" is a prefix of "/A/B" and "/A.x"
    // but not of "/AB". After a '}' the child starts at once.
    const char next = s[p.size()];
    return next == '/' || next == '.' || next == '{' || p.ends_with('}');
}

SdfPath SdfPath::ReplacePrefix(const SdfPath& oldPrefix, const SdfPath& newPrefix) const {
    if (!HasPrefix(oldPrefix)) return *this;
    if (*this == oldPrefix) return newPrefix;
    std::string rest = GetString().substr(oldPrefix.IsAbsoluteRootPath() ? 1 : oldPrefix.GetString().size());
    // The slash goes, so that `rest` starts with a child's name, a '{' or a '.', and the join
    // below alone decides on a separator.
    if (rest.starts_with("/")) rest.erase(0, 1);
    if (newPrefix.IsEmpty()) return SdfPath();
    // What follows the old prefix joins the new one as a child, a selection or a property.
    const std::string& base = newPrefix.GetString();
    // Under "." the rest stands by itself as a relative path, which cannot begin with a selection.
    if (base == ".") return rest.starts_with("{") ? SdfPath() : SdfPath(rest);
    const bool glued = rest.starts_with(".") || rest.starts_with("{") || base.ends_with('}') || base == "/";
    const std::string joined = base + (glued ? "" : "/") + rest;
    // Two valid pieces can join into an invalid whole: moving "/A.x" from "/A" to "/" makes "/.x".
    // Such a result is the empty path, with no error reported.
    return IsValidPathString(joined) ? _FromValid(joined) : SdfPath();
}

// The result is only as absolute as the anchor: a relative anchor gives a relative path.
SdfPath SdfPath::MakeAbsolutePath(const SdfPath& anchor) const {
    if (IsEmpty() || IsAbsolutePath()) return *this;
    return anchor.AppendPath(*this);
}

SdfPath SdfPath::GetCommonPrefix(const SdfPath& other) const {
    SdfPath common = IsAbsolutePath() && other.IsAbsolutePath() ? AbsoluteRootPath() : SdfPath();
    const auto mine = GetPrefixes(), theirs = other.GetPrefixes();
    // Compares whole elements from the top, not characters: "/A/B" and "/A/C" share "/A", while
    // "/AB" and "/AC" share only the root. Relative paths with nothing in common give the empty
    // path.
    for (std::size_t i = 0; i < mine.size() && i < theirs.size() && mine[i] == theirs[i]; ++i) common = mine[i];
    return common;
}

std::ostream& operator<<(std::ostream& out, const SdfPath& path) { return out << path.GetString(); }

std::ostream& operator<<(std::ostream& out, const SdfPathVector& paths) {
    out << '[';
    for (std::size_t i = 0; i < paths.size(); ++i) out << (i ? ", " : "") << paths[i];
    return out << ']';
}

PXR_NAMESPACE_CLOSE_SCOPE
