// The `.usda` reader: recursive descent over the lexer's tokens, writing
// specs into a scratch SdfData that replaces the caller's only on success.
#include "usda_lexer.h"
#include "usda_types.h"
#include "usdsupport/usda.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KeloUsdSupport {

namespace {

const std::string kBinaryMessage = "binary USD files are not read by this build";

// Each Read method expects the lexer to stand at the first token of its construct and leaves it
// just after the last. Choices are made on one token of lookahead. Errors leave as a thrown
// UsdaError, so no method returns a failure and no caller has to test for one. An instance reads
// one text.
class Reader {
public:
    Reader(std::string_view text, std::size_t start, SdfData& data, const UsdaLimits& limits)
        : _lex(text, start), _data(data), _limits(limits) {}

    void ReadLayer() {
        // Layer metadata is accepted just once, before the first prim; a '(' met later fails in
        // ReadPrim.
        if (_lex.Peek().Is('(')) ReadLayerMetadata();
        TfTokenVector roots;
        while (_lex.Peek().kind != UsdaToken::End) ReadPrim(SdfPath::AbsoluteRootPath(), roots);
        // Root prims are collected in file order and stored once at the end. A layer without prims
        // gets no such field.
        if (!roots.empty()) _data.Set(SdfPath::AbsoluteRootPath(), SdfFieldKeys->PrimChildren, VtValue(roots));
    }

private:
    // Nesting guard: prims, variants, tuples, lists and dictionaries share one depth.
    struct Nest {
        explicit Nest(Reader& reader) : _reader(reader) {
            // Counts first and compares after, so with maxNesting 3 three levels pass and the
            // fourth fails. Since the recursion of prims, values and dictionaries runs through
            // this guard, the limit also bounds the use of the call stack.
            if (++_reader._depth > _reader._limits.maxNesting)
                _reader._lex.Fail("nesting deeper than " + std::to_string(_reader._limits.maxNesting));
        }
        ~Nest() { --_reader._depth; }
        Reader& _reader;
    };

    // ---- tokens

    void Expect(char c, const char* what = nullptr) {
        // Fails before taking the token, so the error points at the unexpected one. Without
        // `what`, the message quotes the character itself.
        if (!_lex.Peek().Is(c)) _lex.Fail(std::string("expected ") + (what ? what : std::string("'") + c + "'"));
        _lex.Next();
    }
    // A token that doesn't match stays in place, so callers can try several alternatives in turn.
    bool Accept(char c) {
        if (!_lex.Peek().Is(c)) return false;
        _lex.Next();
        return true;
    }
    bool AcceptWord(std::string_view word) {
        // Matches word tokens only: a quoted "true" is a string and is left alone.
        if (!_lex.Peek().IsWord(word)) return false;
        _lex.Next();
        return true;
    }
    std::string ExpectWord(const char* what) {
        if (_lex.Peek().kind != UsdaToken::Word) _lex.Fail(std::string("expected ") + what);
        return _lex.Next().text;
    }
    std::string ExpectString(const char* what) {
        if (_lex.Peek().kind != UsdaToken::String) _lex.Fail(std::string("expected ") + what);
        return _lex.Next().text;
    }
    // A key of metadata or dictionaries: a word or a quoted string.
    std::string ExpectKey() {
        const UsdaToken& t = _lex.Peek();
        if (t.kind != UsdaToken::Word && t.kind != UsdaToken::String) _lex.Fail("expected a name");
        return _lex.Next().text;
    }
    SdfPath ExpectPath() {
        if (_lex.Peek().kind != UsdaToken::Path) _lex.Fail("expected a path in '<' '>'");
        const UsdaToken& t = _lex.Peek();
        if (t.text.empty()) {
            // `<>` is allowed and stands for the empty path. It is handled apart from the validity
            // check below, and callers receive it like any other path.
            _lex.Next();
            return SdfPath();
        }
        std::string error;
        // Checked while the token is still the lookahead, so the error has the path's own place
        // and carries the library's reason.
        if (!SdfPath::IsValidPathString(t.text, &error)) _lex.Fail("bad path <" + t.text + ">: " + error);
        return SdfPath(_lex.Next().text);
    }
    TfToken ExpectIdentifier(const char* what, bool namespaced) {
        const UsdaToken& t = _lex.Peek();
        // With `namespaced` set, "primvars:st" is accepted, which the lexer delivers as one word.
        // Prim type names are read without it, so there a colon is refused.
        const bool ok = t.kind == UsdaToken::Word && (namespaced ? SdfPath::IsValidNamespacedIdentifier(t.text)
                                                                  : SdfPath::IsValidIdentifier(t.text));
        if (!ok) _lex.Fail(std::string("expected ") + what);
        return TfToken(_lex.Next().text);
    }
    // Items separated by commas, an optional comma before the closing mark.
    template <class F>
    void ReadList(char close, F&& item) {
        // Covers the empty list and a trailing comma: in "[1, 2,]" the comma after 2 is taken and
        // the loop then sees the closing mark. In "[1 2]" the missing comma ends the loop after 1,
        // and Expect reports the 2.
        while (!_lex.Peek().Is(close)) {
            item();
            if (!Accept(',')) break;
        }
        Expect(close, close == ']' ? "',' or ']'" : close == ')' ? "',' or ')'" : "',' or '}'");
    }

    // ---- scalar values

    template <class I>
    I ReadInteger() {
        const UsdaToken& t = _lex.Peek();
        if (t.kind != UsdaToken::Number) _lex.Fail("expected an integer");
        std::string_view text = t.text;
        // std::from_chars doesn't accept a leading '+', though the lexer lets it through.
        if (text.starts_with('+')) text.remove_prefix(1);
        I value{};
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) _lex.Fail("bad number '" + t.text + "'");
        _lex.Next();
        return value;
    }

    double ReadReal() {
        const UsdaToken& t = _lex.Peek();
        // Unsigned "inf" and "nan" come from the lexer as words. A signed "-inf" is a number token
        // and is converted by from_chars below.
        if (t.kind == UsdaToken::Word && (t.text == "inf" || t.text == "nan")) {
            // Decided before Next, which moves the token's text away from under `t`.
            const bool inf = t.text == "inf";
            _lex.Next();
            return inf ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
        }
        if (t.kind != UsdaToken::Number) _lex.Fail("expected a number");
        std::string_view text = t.text;
        if (text.starts_with('+')) text.remove_prefix(1);
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if ((ec != std::errc() && ec != std::errc::result_out_of_range) || end != text.data() + text.size())
            _lex.Fail("bad number '" + t.text + "'");
        _lex.Next();
        return value;
    }

    // Reads exactly N parts and, unlike ReadList, takes no trailing comma. For N = 3, "(1, 2, 3)"
    // passes, while "(1, 2)" fails at the ')' where a second comma is due.
    template <class T, std::size_t N>
    GfVecT<T, N> ReadVec() {
        Nest nest(*this);
        Expect('(', "'(' starting a tuple");
        GfVecT<T, N> v;
        for (std::size_t i = 0; i < N; ++i) {
            if (i) Expect(',', "',' in a tuple");
            v[i] = ReadScalar<T>();
        }
        Expect(')', "')' ending a tuple");
        return v;
    }

    // The branch is chosen at compile time, and the order matters: bool is an integral type too,
    // so it has to come first. Vectors are recognised by their `dimension` member and quaternions
    // by `ImaginaryType`. Whatever remains is treated as a square matrix, so a new scalar type
    // needs a branch above that one.
    template <class T>
    T ReadScalar() {
        if constexpr (std::is_same_v<T, bool>) {
            if (AcceptWord("true")) return true;
            if (AcceptWord("false")) return false;
            // Bools may also be written as 0 or 1; other integers such as 2 are refused.
            const int v = ReadInteger<int>();
            if (v != 0 && v != 1) _lex.Fail("expected a bool");
            return v == 1;
        } else if constexpr (std::is_integral_v<T>) {
            return ReadInteger<T>();
        } else if constexpr (std::is_same_v<T, GfHalf>) {
            return GfHalf(static_cast<float>(ReadReal()));
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(ReadReal());
        } else if constexpr (std::is_same_v<T, SdfTimeCode>) {
            return SdfTimeCode(ReadReal());
        } else if constexpr (std::is_same_v<T, std::string>) {
            return ExpectString("a string");
        } else if constexpr (std::is_same_v<T, TfToken>) {
            // Tokens are quoted like strings; a bare word is an error here, though not in
            // ExpectKey.
            return TfToken(ExpectString("a token in quotes"));
        } else if constexpr (std::is_same_v<T, SdfAssetPath>) {
            if (_lex.Peek().kind != UsdaToken::Asset) _lex.Fail("expected an asset path in '@' '@'");
            return SdfAssetPath(_lex.Next().text);
        } else if constexpr (requires { T::dimension; }) {
            return ReadVec<typename T::ScalarType, T::dimension>();
        } else if constexpr (requires { typename T::ImaginaryType; }) {
            // The real part is written first, so "(1, 0, 0, 0)" is the identity rotation.
            const auto v = ReadVec<typename T::ScalarType, 4>();
            return T(v[0], v[1], v[2], v[3]);
        } else {
            Nest nest(*this);
            T m;
            Expect('(', "'(' starting a matrix");
            for (std::size_t r = 0; r < T::numRows; ++r) {
                if (r) Expect(',', "',' between matrix rows");
                // Rows are tuples of their own, as in "((1, 0), (0, 1))", so a matrix takes up two
                // levels of nesting. The row length equals the number of rows.
                m.SetRow(r, ReadVec<double, T::numRows>());
            }
            Expect(')', "')' ending a matrix");
            return m;
        }
    }

    // The limit applies to each array by itself and is tested before an element is parsed. With a
    // limit of 2, "[1, 2]" passes and "[1, 2, 3]" fails at the 3.
    template <class T>
    VtArray<T> ReadArray() {
        Nest nest(*this);
        Expect('[', "'[' starting an array");
        VtArray<T> array;
        ReadList(']', [&] {
            if (array.size() >= _limits.maxArrayElements)
                _lex.Fail("more than " + std::to_string(_limits.maxArrayElements) + " array elements");
            array.push_back(ReadScalar<T>());
        });
        return array;
    }

    // A value of a declared type; None is a block.
    VtValue ReadTyped(const SdfValueTypeName& type) {
        if (AcceptWord("None")) return VtValue(SdfValueBlock());
        return ReadTypedAs(type, ScalarTypes());
    }
    // Walks the type list until the C++ type matches. Names that share a C++ type take the same
    // branch: color3f and float3 are both read as GfVec3f. The scalar type is compared for arrays
    // too, and IsArray then decides between the two forms. When the list runs out, the declared
    // type cannot be read and the error names it.
    template <class T, class... Rest>
    VtValue ReadTypedAs(const SdfValueTypeName& type, TypeList<T, Rest...>) {
        if (type.GetScalarType().GetTypeid() == typeid(T))
            return type.IsArray() ? VtValue(ReadArray<T>()) : VtValue(ReadScalar<T>());
        if constexpr (sizeof...(Rest) > 0)
            return ReadTypedAs(type, TypeList<Rest...>());
        else
            _lex.Fail("unknown type '" + type.GetAsToken().GetString() + "'");
    }

    // A value type name ("float3", "token[]") at the lexer.
    SdfValueTypeName ReadTypeName() {
        const UsdaToken& t = _lex.Peek();
        if (t.kind != UsdaToken::Word) _lex.Fail("expected a type name");
        std::string name = t.text;
        // Copied because the lookahead is replaced below. An unknown type is then reported at its
        // own name, not at the token after it.
        const std::size_t line = t.line, column = t.column;
        _lex.Next();
        if (_lex.Peek().Is('[')) {
            _lex.Next();
            Expect(']', "']' after '['");
            // The lexer delivers the brackets as separate tokens, so the array name is put
            // together again for the schema lookup.
            name += "[]";
        }
        const SdfValueTypeName type = SdfSchema::GetInstance().FindType(name);
        if (!type) throw UsdaError(line, column, "unknown type '" + name + "'");
        return type;
    }

    // ---- untyped values (metadata the format does not type)

    VtValue ReadUntyped() {
        Nest nest(*this);
        // `t` refers to the lexer's lookahead. It stays usable after an AcceptWord that returned
        // false, since nothing was taken; a branch that does take the token must not read it
        // afterwards.
        const UsdaToken& t = _lex.Peek();
        switch (t.kind) {
        case UsdaToken::Number: {
            // The spelling picks the type: "3" becomes an int, "3000000000" an int64_t because it
            // exceeds the range of int, and "3.0" a double. An integer too large for int64_t falls
            // through to ReadReal.
            const bool integral = t.text.find_first_of(".eE") == std::string::npos && t.text.find("inf") == std::string::npos;
            if (integral) {
                const std::string text = t.text;
                int64_t value = 0;
                std::string_view view = text;
                if (view.starts_with('+')) view.remove_prefix(1);
                const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
                if (ec == std::errc() && end == view.data() + view.size()) {
                    _lex.Next();
                    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                        return VtValue(static_cast<int>(value));
                    return VtValue(value);
                }
            }
            return VtValue(ReadReal());
        }
        case UsdaToken::String: return VtValue(_lex.Next().text);
        case UsdaToken::Asset: return VtValue(SdfAssetPath(_lex.Next().text));
        case UsdaToken::Path: return VtValue(ExpectPath());
        case UsdaToken::Word:
            if (AcceptWord("true")) return VtValue(true);
            if (AcceptWord("false")) return VtValue(false);
            if (AcceptWord("None")) return VtValue(SdfValueBlock());
            if (t.text == "inf" || t.text == "nan") return VtValue(ReadReal());
            break;
        case UsdaToken::Punct:
            if (t.punct == '{') return VtValue(ReadDictionary());
            if (t.punct == '[' || t.punct == '(') return ReadUntypedSequence();
            break;
        case UsdaToken::End: break;
        }
        _lex.Fail("expected a value");
    }

    // Lists and tuples of numbers become double arrays, of strings string arrays.
    VtValue ReadUntypedSequence() {
        // The opening mark fixes the closing one, so "[1, 2)" fails in ReadList. The nesting level
        // was already counted by ReadUntyped.
        const char close = _lex.Next().punct == '[' ? ']' : ')';
        VtDoubleArray numbers;
        VtStringArray strings;
        ReadList(close, [&] {
            if (numbers.size() + strings.size() >= _limits.maxArrayElements) _lex.Fail("too many elements");
            // The first item decides the kind and the rest must follow it: in "["a", 1]" the 1
            // fails as a missing string, and in "[1, "a"]" ReadReal refuses the string. Nested
            // lists fail there as well, so the result is always flat.
            if (_lex.Peek().kind == UsdaToken::String && numbers.empty())
                strings.push_back(_lex.Next().text);
            else if (strings.empty())
                numbers.push_back(ReadReal());
            else
                _lex.Fail("expected a string");
        });
        // An empty list has no item to decide by and becomes an empty double array.
        return strings.empty() ? VtValue(numbers) : VtValue(strings);
    }

    // Entries have the form "type name = value", or "dictionary name = { }" for a nested one, with
    // an optional ';' after each. A key that occurs twice keeps its last value.
    VtDictionary ReadDictionary() {
        Nest nest(*this);
        Expect('{', "'{' starting a dictionary");
        VtDictionary dictionary;
        while (!Accept('}')) {
            if (_lex.Peek().kind == UsdaToken::End) _lex.Fail("expected '}' ending a dictionary");
            // Comes before ReadTypeName, which would look the word up as a value type.
            if (AcceptWord("dictionary")) {
                const std::string key = ExpectKey();
                Expect('=', "'=' after a dictionary key");
                dictionary[key] = VtValue(ReadDictionary());
            } else {
                const SdfValueTypeName type = ReadTypeName();
                const std::string key = ExpectKey();
                Expect('=', "'=' after a dictionary key");
                dictionary[key] = ReadTyped(type);
            }
            Accept(';');
        }
        return dictionary;
    }

    // ---- list ops, references and paths

    enum class ListEdit { Explicit, Prepend, Append, Add, Delete, Reorder };

    std::optional<ListEdit> ReadListEdit() {
        static const std::pair<const char*, ListEdit> edits[] = {{"prepend", ListEdit::Prepend},
                                                                 {"append", ListEdit::Append},
                                                                 {"add", ListEdit::Add},
                                                                 {"delete", ListEdit::Delete},
                                                                 {"reorder", ListEdit::Reorder}};
        // Without an edit word nothing is consumed, and the callers take the missing value as an
        // explicit list.
        for (const auto& [word, edit] : edits)
            if (AcceptWord(word)) return edit;
        return std::nullopt;
    }

    // Replaces one of the op's lists with `items`. Repeating the same edit for a field therefore
    // keeps the last list and doesn't join the two.
    template <class T>
    static void ApplyEdit(SdfListOp<T>& op, ListEdit edit, const std::vector<T>& items) {
        switch (edit) {
        case ListEdit::Explicit: op.SetExplicitItems(items); break;
        case ListEdit::Prepend: op.SetPrependedItems(items); break;
        case ListEdit::Append: op.SetAppendedItems(items); break;
        case ListEdit::Add: op.SetAddedItems(items); break;
        case ListEdit::Delete: op.SetDeletedItems(items); break;
        case ListEdit::Reorder: op.SetOrderedItems(items); break;
        }
    }

    // One item, or a list of them in '[' ']'; None is the empty list.
    template <class T, class F>
    std::vector<T> ReadItems(F&& item) {
        std::vector<T> items;
        // Together with an explicit edit this produces an explicit empty list, which is an opinion
        // of its own and differs from a field that was never written.
        if (AcceptWord("None")) return items;
        // A single item needs no brackets, so "references = @a.usda@" and "references =
        // [@a.usda@]" give the same list.
        if (!_lex.Peek().Is('[')) {
            items.push_back(item());
            return items;
        }
        Nest nest(*this);
        _lex.Next();
        ReadList(']', [&] {
            if (items.size() >= _limits.maxArrayElements) _lex.Fail("too many list items");
            items.push_back(item());
        });
        return items;
    }

    template <class T>
    void SetListOp(const SdfPath& path, const TfToken& field, ListEdit edit, const std::vector<T>& items) {
        // Starts from the op already stored, because one field may be written in several
        // statements: "prepend references" followed by "append references" has to end in a single
        // op holding both lists.
        SdfListOp<T> op = _data.Get(path, field).template GetWithDefault<SdfListOp<T>>();
        ApplyEdit(op, edit, items);
        _data.Set(path, field, VtValue(op));
    }

    SdfLayerOffset ReadLayerOffset() {
        double offset = 0, scale = 1;
        // The offset is optional. Without a '(' nothing is consumed and the identity is returned,
        // which equals the defaults of offset 0 and scale 1.
        if (!Accept('(')) return SdfLayerOffset();
        Nest nest(*this);
        while (!Accept(')')) {
            const std::string key = ExpectKey();
            Expect('=', "'=' after a name");
            if (key == "offset")
                offset = ReadReal();
            else if (key == "scale")
                scale = ReadReal();
            else
                ReadUntyped();
            Accept(';');
        }
        return SdfLayerOffset(offset, scale);
    }

    template <class R>
    R ReadReference() {
        std::string asset;
        SdfPath prim;
        // Three forms pass: an asset alone, an asset with a prim path, and a prim path alone,
        // which leaves the asset empty and points into the same layer. An empty "@@" with no path
        // after it names nothing and fails.
        if (_lex.Peek().kind == UsdaToken::Asset) asset = _lex.Next().text;
        if (_lex.Peek().kind == UsdaToken::Path) prim = ExpectPath();
        else if (asset.empty()) _lex.Fail("expected an asset path or a prim path");
        return R(asset, prim, ReadLayerOffset());
    }

    // ---- layer

    // A '(' ')' block of metadata: documentation strings, and entries that `entry` reads.
    template <class F>
    void ReadMetadataBlock(const SdfPath& path, const char* what, F&& entry) {
        Nest nest(*this);
        Expect('(');
        while (!Accept(')')) {
            if (_lex.Peek().kind == UsdaToken::String) {
                // A bare string sets the same field as a "doc" entry, so whichever comes last in
                // the block remains.
                _data.Set(path, SdfFieldKeys->Documentation, VtValue(_lex.Next().text));
                continue;
            }
            // Tested here so that a block cut off by the end of the text is reported by its kind,
            // and not as a missing name by `entry`.
            if (_lex.Peek().kind == UsdaToken::End) _lex.Fail(std::string("expected ')' ending the ") + what);
            entry();
            Accept(';');
        }
    }

    void ReadLayerMetadata() {
        const SdfPath& root = SdfPath::AbsoluteRootPath();
        ReadMetadataBlock(root, "layer metadata", [&] {
            const std::string key = ExpectKey();
            Expect('=', "'=' after a metadata name");
            if (key == "subLayers") {
                // The two vectors run in parallel. A sublayer without an offset still adds the
                // identity, so entry i of one always belongs to entry i of the other.
                std::vector<std::string> paths;
                std::vector<SdfLayerOffset> offsets;
                Nest list(*this);
                Expect('[', "'[' starting the sublayer list");
                ReadList(']', [&] {
                    if (_lex.Peek().kind != UsdaToken::Asset) _lex.Fail("expected an asset path in '@' '@'");
                    if (paths.size() >= _limits.maxArrayElements) _lex.Fail("too many sublayers");
                    paths.push_back(_lex.Next().text);
                    offsets.push_back(ReadLayerOffset());
                });
                _data.Set(root, SdfFieldKeys->SubLayers, VtValue(paths));
                _data.Set(root, SdfFieldKeys->SubLayerOffsets, VtValue(offsets));
            } else {
                ReadMetadataValue(root, key);
            }
        });
    }

    // Metadata whose type the format fixes; anything else is read untyped.
    void ReadMetadataValue(const SdfPath& path, const std::string& key) {
        // The type matters even where the text would parse without it: "metersPerUnit = 1" is
        // stored as a double here, while the untyped reader would store an int. Because ReadTyped
        // is used, tokens and strings need their quotes and None gives a block.
        static const std::map<std::string, SdfValueTypeName> typed = {
            {"defaultPrim", SdfValueTypeNames->Token},      {"upAxis", SdfValueTypeNames->Token},
            {"kind", SdfValueTypeNames->Token},             {"doc", SdfValueTypeNames->String},
            {"documentation", SdfValueTypeNames->String},   {"comment", SdfValueTypeNames->String},
            {"metersPerUnit", SdfValueTypeNames->Double},   {"startTimeCode", SdfValueTypeNames->Double},
            {"endTimeCode", SdfValueTypeNames->Double},     {"timeCodesPerSecond", SdfValueTypeNames->Double},
            {"framesPerSecond", SdfValueTypeNames->Double}, {"active", SdfValueTypeNames->Bool},
            {"hidden", SdfValueTypeNames->Bool},            {"instanceable", SdfValueTypeNames->Bool},
            {"interpolation", SdfValueTypeNames->Token},    {"elementSize", SdfValueTypeNames->Int},
            {"colorSpace", SdfValueTypeNames->Token},       {"displayName", SdfValueTypeNames->String},
            {"displayGroup", SdfValueTypeNames->String},    {"connectability", SdfValueTypeNames->Token},
            {"renderType", SdfValueTypeNames->Token},       {"renderSettingsPrimPath", SdfValueTypeNames->String},
            {"bindMaterialAs", SdfValueTypeNames->Token},
        };
        // Fields the format writes in other forms are not metadata.
        static const std::set<std::string> reserved = {
            "specifier",  "typeName",   "primChildren", "properties",  "default",   "timeSamples",
            "connectionPaths", "targetPaths", "variability", "custom", "subLayers", "subLayerOffsets",
            "primOrder",  "propertyOrder", "inheritPaths", "variantSelection", "variantSetNames",
            "variantSetChildren", "variantChildren"};
        // These fields are built by the reader itself from other syntax. Letting an entry set
        // "primChildren", for instance, could make the list of children disagree with the specs
        // that exist.
        if (reserved.contains(key)) _lex.Fail("'" + key + "' cannot be set as metadata");
        // Stored under the library's field for layer relocations and not under the key as written.
        if (key == "relocates") return _data.Set(path, SdfFieldKeys->LayerRelocates, VtValue(ReadRelocates()));
        // "doc" is the short spelling; both spellings end in one field.
        const TfToken field(key == "doc" ? "documentation" : key);
        if (const auto it = typed.find(key); it != typed.end())
            _data.Set(path, field, ReadTyped(it->second));
        else
            _data.Set(path, field, ReadUntyped());
    }

    // Relocations, `{ <source> : <target>, ... }`.
    SdfRelocates ReadRelocates() {
        Nest nest(*this);
        SdfRelocates relocates;
        Expect('{', "'{' starting the relocations");
        ReadList('}', [&] {
            // Read in a statement of its own, which fixes the order of the two paths around the
            // ':'. As two arguments of one call they could be evaluated in either order.
            const SdfPath source = ExpectPath();
            Expect(':', "':' between a relocation's paths");
            relocates.emplace_back(source, ExpectPath());
        });
        return relocates;
    }

    // ---- prims

    void ReadPrim(const SdfPath& parent, TfTokenVector& siblings) {
        Nest nest(*this);
        SdfSpecifier specifier;
        if (AcceptWord("def"))
            specifier = SdfSpecifierDef;
        else if (AcceptWord("over"))
            specifier = SdfSpecifierOver;
        else if (AcceptWord("class"))
            specifier = SdfSpecifierClass;
        else
            _lex.Fail("expected 'def', 'over' or 'class'");
        TfToken typeName;
        // The type is optional: "def Xform "A"" has one, "def "A"" doesn't. A quoted string can't
        // be mistaken for it, as its token kind differs.
        if (_lex.Peek().kind == UsdaToken::Word) typeName = ExpectIdentifier("a prim type name", false);
        // A copy, since the errors below are found after the token has been taken and should still
        // point at the name.
        const UsdaToken nameToken = _lex.Peek();
        const std::string name = ExpectString("a prim name in quotes");
        if (!SdfPath::IsValidIdentifier(name))
            throw UsdaError(nameToken.line, nameToken.column, "bad prim name '" + name + "'");
        const SdfPath path = parent.AppendChild(TfToken(name));
        // The full path is compared, so equal names under different parents, or in different
        // variants, don't clash. Writing the same prim twice under one parent is refused, not
        // merged.
        if (_data.HasSpec(path)) throw UsdaError(nameToken.line, nameToken.column, "duplicate prim '" + name + "'");
        // The spec is created before its fields are set, and before the body, whose children build
        // their paths on this one.
        _data.CreateSpec(path, SdfSpecTypePrim);
        // The list belongs to the caller, which stores it once its own body is finished; this
        // keeps the children in file order.
        siblings.push_back(path.GetNameToken());
        _data.Set(path, SdfFieldKeys->Specifier, VtValue(specifier));
        if (!typeName.IsEmpty()) _data.Set(path, SdfFieldKeys->TypeName, VtValue(typeName));
        if (_lex.Peek().Is('(')) ReadPrimMetadata(path);
        // The braces are required even when there is nothing in them, as in "def "A" {}".
        ReadPrimBody(path);
    }

    // Serves variants as well as prims, as both accept the same entries.
    void ReadPrimMetadata(const SdfPath& path) {
        ReadMetadataBlock(path, "prim metadata", [&] {
            // The edit word stands before the key, as in "prepend references = ...". It is read
            // before the key is known, so whether the key allows an edit is settled by the
            // branches below.
            const ListEdit edit = ReadListEdit().value_or(ListEdit::Explicit);
            const std::string key = ExpectKey();
            Expect('=', "'=' after a metadata name");
            if (key == "references") {
                SetListOp(path, SdfFieldKeys->References, edit,
                          ReadItems<SdfReference>([&] { return ReadReference<SdfReference>(); }));
            } else if (key == "payload") {
                SetListOp(path, SdfFieldKeys->Payload, edit,
                          ReadItems<SdfPayload>([&] { return ReadReference<SdfPayload>(); }));
            } else if (key == "inherits" || key == "specializes") {
                SetListOp(path, key == "inherits" ? SdfFieldKeys->InheritPaths : SdfFieldKeys->Specializes, edit,
                          ReadItems<SdfPath>([&] { return ExpectPath(); }));
            } else if (key == "apiSchemas") {
                SetListOp(path, SdfFieldKeys->ApiSchemas, edit,
                          ReadItems<TfToken>([&] { return TfToken(ExpectString("a schema name in quotes")); }));
            } else if (key == "variantSets") {
                // Names the sets only. Their contents come from the "variantSet" blocks of the
                // body, and the two are not compared here.
                SetListOp(path, SdfFieldKeys->VariantSetNames, edit,
                          ReadItems<std::string>([&] { return ExpectString("a variant set name in quotes"); }));
            } else if (key == "variants") {
                SdfVariantSelectionMap selections;
                // The selections use dictionary syntax, "string name = "value"". Entries holding
                // another type are skipped without an error.
                for (const auto& [name, value] : ReadDictionary())
                    if (value.IsHolding<std::string>()) selections[name] = value.UncheckedGet<std::string>();
                _data.Set(path, SdfFieldKeys->VariantSelection, VtValue(selections));
            } else if (edit != ListEdit::Explicit) {
                // Reached by a key that is no list, such as "prepend kind = ...", which would
                // otherwise lose its edit word unnoticed.
                _lex.Fail("'" + key + "' is not a list");
            } else {
                ReadMetadataValue(path, key);
            }
        });
    }

    void ReadPrimBody(const SdfPath& path) {
        Expect('{', "'{' starting the prim's body");
        // The lists stay in this call while the nested calls append to them through references,
        // and are stored together after the closing brace. The vector handed to ReadPrim or
        // ReadProperty must therefore be the one of the same path.
        TfTokenVector children = _data.Get(path, SdfFieldKeys->PrimChildren).GetWithDefault<TfTokenVector>();
        TfTokenVector properties = _data.Get(path, SdfFieldKeys->Properties).GetWithDefault<TfTokenVector>();
        TfTokenVector sets = _data.Get(path, SdfFieldKeys->VariantSetChildren).GetWithDefault<TfTokenVector>();
        while (!Accept('}')) {
            const UsdaToken& t = _lex.Peek();
            if (t.kind == UsdaToken::End) _lex.Fail("expected '}' ending the prim's body");
            // The keywords are tested before the property branch, which would take them for the
            // name of a value type.
            if (t.IsWord("def") || t.IsWord("over") || t.IsWord("class")) {
                ReadPrim(path, children);
            } else if (t.IsWord("variantSet")) {
                ReadVariantSet(path, sets);
            } else if (t.IsWord("reorder")) {
                _lex.Next();
                const std::string what = ExpectWord("'nameChildren' or 'properties'");
                if (what != "nameChildren" && what != "properties") _lex.Fail("expected 'nameChildren' or 'properties'");
                Expect('=', "'=' after a name");
                auto order = ReadItems<TfToken>([&] { return TfToken(ExpectString("a name in quotes")); });
                // Stored as a plain vector of names, not as a list op. The list of children itself
                // keeps its file order.
                _data.Set(path, what == "nameChildren" ? SdfFieldKeys->PrimOrder : SdfFieldKeys->PropertyOrder,
                          VtValue(TfTokenVector(order.begin(), order.end())));
            } else {
                ReadProperty(path, properties);
            }
            Accept(';');
        }
        // Empty lists aren't written, so a missing field means there are none.
        if (!children.empty()) _data.Set(path, SdfFieldKeys->PrimChildren, VtValue(children));
        if (!properties.empty()) _data.Set(path, SdfFieldKeys->Properties, VtValue(properties));
        if (!sets.empty()) _data.Set(path, SdfFieldKeys->VariantSetChildren, VtValue(sets));
    }

    // A variant set's variants are stored under selection paths: the set at
    // "/Prim{set=}", each variant's metadata, properties and prims at
    // "/Prim{set=variant}".
    // `sets` is the prim's list of sets, written once its body is read.
    void ReadVariantSet(const SdfPath& path, TfTokenVector& sets) {
        Nest nest(*this);
        // The caller only peeked at the "variantSet" word, so it is taken here.
        _lex.Next();
        const UsdaToken setToken = _lex.Peek();
        const std::string name = ExpectString("a variant set name in quotes");
        if (!SdfPath::IsValidIdentifier(name))
            throw UsdaError(setToken.line, setToken.column, "bad variant set name '" + name + "'");
        Expect('=', "'=' after the variant set's name");
        Expect('{', "'{' starting the variant set");
        const SdfPath setPath = path.AppendVariantSelection(name, "");
        // A set's spec stands for its place in the list: a set opened again
        // is listed once.
        if (!_data.HasSpec(setPath)) {
            _data.CreateSpec(setPath, SdfSpecTypeVariantSet);
            sets.push_back(TfToken(name));
        }
        // When a set is opened again, its variants are added to the ones listed before. A fresh
        // set starts with an empty list.
        TfTokenVector variants = _data.Get(setPath, SdfFieldKeys->VariantChildren).GetWithDefault<TfTokenVector>();
        while (!Accept('}')) {
            const UsdaToken variantToken = _lex.Peek();
            if (variantToken.kind == UsdaToken::End) _lex.Fail("expected '}' ending the variant set");
            const std::string variant = ExpectString("a variant name in quotes");
            // The path is checked as text first, so that a bad name is reported at its place. An
            // empty name is refused because "/Prim{set=}" is the path of the set itself.
            const std::string selection = path.GetString() + "{" + name + "=" + variant + "}";
            if (variant.empty() || !SdfPath::IsValidPathString(selection))
                throw UsdaError(variantToken.line, variantToken.column, "bad variant name '" + variant + "'");
            const SdfPath variantPath = path.AppendVariantSelection(name, variant);
            // The specs remain after the block is closed, so this also finds a variant repeated in
            // a later block of the same set.
            if (_data.HasSpec(variantPath))
                throw UsdaError(variantToken.line, variantToken.column, "duplicate variant '" + variant + "'");
            _data.CreateSpec(variantPath, SdfSpecTypeVariant);
            variants.push_back(TfToken(variant));
            if (_lex.Peek().Is('(')) ReadPrimMetadata(variantPath);
            // A variant's body has the same grammar as a prim's, including further variant sets,
            // so the same method reads it. The paths it makes extend the selection: a child A ends
            // up at "/Prim{set=variant}A".
            ReadPrimBody(variantPath);
        }
        _data.Set(setPath, SdfFieldKeys->VariantChildren, VtValue(variants));
    }

    void ReadProperty(const SdfPath& prim, TfTokenVector& properties) {
        Nest nest(*this);
        // The optional words have a fixed order: list edit, "custom", variability, and then "rel"
        // or a value type.
        const ListEdit edit = ReadListEdit().value_or(ListEdit::Explicit);
        const bool custom = AcceptWord("custom");
        SdfVariability variability = SdfVariabilityVarying;
        if (AcceptWord("uniform"))
            variability = SdfVariabilityUniform;
        else
            AcceptWord("varying");
        if (AcceptWord("rel")) return ReadRelationship(prim, properties, edit, custom);
        const SdfValueTypeName type = ReadTypeName();
        const TfToken name = ExpectIdentifier("an attribute name", true);
        const SdfPath path = prim.AppendProperty(name);
        // An attribute may be spread over several statements, such as "float x = 1" and then
        // "float x.timeSamples = { }". The first creates the spec, and later ones add fields to
        // it.
        DeclareProperty(path, SdfSpecTypeAttribute, properties);
        const VtValue declared = _data.Get(path, SdfFieldKeys->TypeName);
        // Compares the type names and not the C++ types, so float3 followed by color3f is refused
        // although both hold the same kind of value.
        if (!declared.IsEmpty() && declared != VtValue(type.GetAsToken()))
            _lex.Fail("attribute '" + name.GetString() + "' declared again with another type");
        _data.Set(path, SdfFieldKeys->TypeName, VtValue(type.GetAsToken()));
        // A later statement may tighten the variability but not loosen it: after "uniform token
        // x", a plain "token x.connect = ..." leaves x uniform. The default is written just the
        // first time.
        if (variability == SdfVariabilityUniform || !_data.Has(path, SdfFieldKeys->Variability))
            _data.Set(path, SdfFieldKeys->Variability, VtValue(variability));
        // Follows the same rule: once set, "custom" isn't taken back by a statement without the
        // word.
        if (custom || !_data.Has(path, SdfFieldKeys->Custom)) _data.Set(path, SdfFieldKeys->Custom, VtValue(custom));

        if (Accept('.')) {
            const std::string suffix = ExpectWord("'connect' or 'timeSamples'");
            Expect('=', "'=' after the attribute's name");
            if (suffix == "connect") {
                SetListOp(path, SdfFieldKeys->ConnectionPaths, edit,
                          ReadItems<SdfPath>([&] { return ExpectPath(); }));
            } else if (suffix == "timeSamples" && edit == ListEdit::Explicit) {
                // The samples are read with the type of this statement, which the check above has
                // matched against earlier declarations. An edit word before time samples falls
                // through to the error.
                _data.Set(path, SdfFieldKeys->TimeSamples, VtValue(ReadTimeSamples(type)));
            } else {
                _lex.Fail("expected 'connect' or 'timeSamples'");
            }
        } else {
            if (edit != ListEdit::Explicit) _lex.Fail("expected '.connect' after a list edit");
            // The value is optional: "float x" alone declares the attribute and leaves the default
            // unset.
            if (Accept('=')) _data.Set(path, SdfFieldKeys->Default, ReadTyped(type));
        }
        if (_lex.Peek().Is('(')) ReadPropertyMetadata(path);
    }

    SdfTimeSampleMap ReadTimeSamples(const SdfValueTypeName& type) {
        Nest nest(*this);
        Expect('{', "'{' starting the time samples");
        SdfTimeSampleMap samples;
        ReadList('}', [&] {
            if (samples.size() >= _limits.maxTimeSamples)
                _lex.Fail("more than " + std::to_string(_limits.maxTimeSamples) + " time samples");
            // Times may stand in any order, as the map sorts them, and a repeated time keeps its
            // last value. A nan must not get through, because it has no place in the ordering of
            // the keys.
            const double time = ReadReal();
            if (!std::isfinite(time)) _lex.Fail("expected a finite sample time");
            Expect(':', "':' after a sample time");
            // A sample may be None, which stores a block at that time.
            samples[time] = ReadTyped(type);
        });
        return samples;
    }

    void ReadRelationship(const SdfPath& prim, TfTokenVector& properties, ListEdit edit, bool custom) {
        const TfToken name = ExpectIdentifier("a relationship name", true);
        const SdfPath path = prim.AppendProperty(name);
        DeclareProperty(path, SdfSpecTypeRelationship, properties);
        if (custom || !_data.Has(path, SdfFieldKeys->Custom)) _data.Set(path, SdfFieldKeys->Custom, VtValue(custom));
        // Without '=' the relationship is declared with no targets field, which differs from "=
        // None", where an explicit empty list is stored.
        if (Accept('=')) {
            SetListOp(path, SdfFieldKeys->TargetPaths, edit, ReadItems<SdfPath>([&] { return ExpectPath(); }));
        } else if (edit != ListEdit::Explicit) {
            // An edit word asks for a list to apply, so "prepend rel x" without one is refused.
            _lex.Fail("expected '=' after the relationship's name");
        }
        if (_lex.Peek().Is('(')) ReadPropertyMetadata(path);
    }

    // Called for each statement about a property. The unknown spec type means the path has no spec
    // yet, so the name enters the list a single time however many statements follow. An attribute
    // and a relationship can't share a name, as both would have the same path.
    void DeclareProperty(const SdfPath& path, SdfSpecType type, TfTokenVector& properties) {
        const SdfSpecType existing = _data.GetSpecType(path);
        if (existing == SdfSpecTypeUnknown) {
            _data.CreateSpec(path, type);
            properties.push_back(path.GetNameToken());
        } else if (existing != type) {
            _lex.Fail("'" + path.GetName() + "' is already declared as another kind of property");
        }
    }

    void ReadPropertyMetadata(const SdfPath& path) {
        ReadMetadataBlock(path, "property metadata", [&] {
            const std::string key = ExpectKey();
            Expect('=', "'=' after a metadata name");
            // These two have to be dictionaries, so they are read as such directly; the untyped
            // reader would also let a number or a string through.
            if (key == "customData" || key == "assetInfo")
                _data.Set(path, TfToken(key), VtValue(ReadDictionary()));
            else
                ReadMetadataValue(path, key);
        });
    }

    UsdaLexer _lex;
    SdfData& _data;
    // A reference like _data: both objects must outlive the reader.
    const UsdaLimits& _limits;
    // The number of Nest guards alive at the moment.
    int _depth = 0;
};

}  // namespace

bool readUsda(std::string_view text, const std::string& displayName, SdfData& data, std::string* error,
              const UsdaLimits& limits) {
    auto fail = [&](std::size_t line, std::size_t column, const std::string& what) {
        // Gives messages such as "scene.usda:3:7: expected a value". The caller may pass a null
        // `error` when the result alone is enough.
        if (error) *error = displayName + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what;
        return false;
    };
    // Comes before the header check, which would also refuse binary data but with a less helpful
    // message.
    if (text.starts_with("PXR-USDC")) return fail(1, 1, kBinaryMessage);
    constexpr std::string_view header = "#usda 1.0";
    // The version must be followed by a blank, a line end or the end of the text, so "#usda 1.05"
    // isn't taken for 1.0.
    if (!text.starts_with(header) ||
        (text.size() > header.size() && text[header.size()] != '\n' && text[header.size()] != '\r' &&
         text[header.size()] != ' ' && text[header.size()] != '\t'))
        return fail(1, 1, "expected '#usda 1.0' header");
    std::size_t start = text.find('\n');
    // Reading starts at the newline, so the rest of the header line is ignored. A text with
    // nothing but the header starts at its end and gives a layer without prims.
    start = start == std::string_view::npos ? text.size() : start;
    SdfData scratch;
    try {
        Reader reader(text, start, scratch, limits);
        reader.ReadLayer();
    } catch (const UsdaError& e) {
        return fail(e.line, e.column, e.what());
    }
    data = std::move(scratch);
    return true;
}

}  // namespace KeloUsdSupport
