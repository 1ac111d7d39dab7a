// Crate files: a header naming the table of contents; sections of tokens,
// strings, fields (name and value word), field sets, the path tree and the
// specs; values found through 64-bit value words (type, flags and an inline
// value or a file offset). Every count, offset and size is checked against
// the file before it is used, and nesting and repeats are bounded, so a
// damaged file fails with a reason instead of reading past its end.
#include "layers/crate_reader.h"

#include "layers/crate_bytes.h"
#include "pxr/base/gf/matrix2d.h"
#include "pxr/base/gf/matrix3d.h"
#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/gf/quatd.h"
#include "pxr/base/gf/quatf.h"
#include "pxr/base/gf/quath.h"
#include "pxr/base/vt/types.h"
#include "pxr/usd/sdf/types.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

PXR_NAMESPACE_USING_DIRECTIVE

namespace pellorn::usd {

namespace {

constexpr std::uint64_t kCrateHeaderBytes = 88;
// Packed the way CrateVersion does it and compared with the patch number left out, so every patch
// of 0.11 is accepted.
constexpr std::uint32_t kCrateNewestVersion = (0u << 16) | (11u << 8) | 0u;
constexpr std::uint64_t kCrateMaxSections = 64;
constexpr int kCrateMaxValueDepth = 64;
constexpr std::size_t kCrateMaxPathDepth = 1024;
// Ends each field set in the flat list of field indexes.
constexpr std::uint32_t kCrateNoIndex = 0xFFFFFFFFu;
// Bits 56-60 of a value word are unused; bit 62 (inlined) has no meaning
// for arrays. A word that sets them is refused, so that two words cannot
// name one stored value differently.
constexpr std::uint64_t kCrateUnusedBits = std::uint64_t{0x1F} << 56;
constexpr std::uint64_t kCrateInlinedBit = std::uint64_t{1} << 62;
constexpr std::uint64_t kCrateCompressedBit = std::uint64_t{1} << 61;
// What a layer's values may decode to: a multiple of the file's size, and at
// least the floor, so that a few kilobytes of compressed zeros cannot claim
// gigabytes.
constexpr std::uint64_t kCrateDecodedPerFileByte = 64;
// The floor decides for files of up to 1 MiB, where 64 times the size is no more than 64 MiB;
// larger files get the multiple.
constexpr std::uint64_t kCrateDecodedFloor = std::uint64_t{64} << 20;

// Packed versions compare in release order: 0.10.0 is 2560 and 0.9.9 is 2313. This needs minor and
// patch below 256, which holds because each is read from one byte.
constexpr std::uint32_t CrateVersion(unsigned major, unsigned minor, unsigned patch) {
    return (major << 16) | (minor << 8) | patch;
}

// Type numbers of value words.
enum CrateType : unsigned {
    // The numbers are the ones stored in files, so the order of this list is part of the format.
    // Inserting or moving an entry would renumber all that follow; kVec3f, for one, must stay 24.
    kBool = 1,
    kUChar,
    kInt,
    kUInt,
    kInt64,
    kUInt64,
    kHalf,
    kFloat,
    kDouble,
    kString,
    kToken,
    kAssetPath,
    kMatrix2d,
    kMatrix3d,
    kMatrix4d,
    kQuatd,
    kQuatf,
    kQuath,
    kVec2d,
    kVec2f,
    kVec2h,
    kVec2i,
    kVec3d,
    kVec3f,
    kVec3h,
    kVec3i,
    kVec4d,
    kVec4f,
    kVec4h,
    kVec4i,
    kDictionary,
    kTokenListOp,
    kStringListOp,
    kPathListOp,
    kReferenceListOp,
    kIntListOp,
    kInt64ListOp,
    kUIntListOp,
    kUInt64ListOp,
    kPathVector,
    kTokenVector,
    kSpecifier,
    kPermission,
    kVariability,
    kVariantSelectionMap,
    kTimeSamples,
    kPayload,
    kDoubleVector,
    kLayerOffsetVector,
    kStringVector,
    kValueBlock,
    kValue,
    kUnregisteredValue,
    kUnregisteredValueListOp,
    kPayloadListOp,
    kTimeCode,
    kPathExpression,
    kRelocates,
    kCrateTypeEnd
};

// A 64-bit value word: the low 48 bits are an inline value or a file offset, the next eight the
// type, and the top three the array, inlined and compressed flags. 0x4018000000030201 is an
// inlined value of type 24 whose low half is 0x00030201.
struct CrateRep {
    explicit CrateRep(std::uint64_t bits) : word(bits) {}
    bool IsArray() const { return (word >> 63) & 1; }
    bool IsInlined() const { return (word & kCrateInlinedBit) != 0; }
    bool IsCompressed() const { return (word & kCrateCompressedBit) != 0; }
    unsigned Type() const { return static_cast<unsigned>((word >> 48) & 0xFF); }
    std::uint64_t Payload() const { return word & ((std::uint64_t(1) << 48) - 1); }
    std::uint32_t Low() const { return static_cast<std::uint32_t>(word); }
    // What names the stored value: its type, payload and (for arrays) the
    // array and compressed flags.
    std::uint64_t Key() const { return IsArray() ? word : word & ~kCrateCompressedBit; }
    std::uint64_t word;
};

// Elements stored back to back: scalars, vectors, matrices and quaternions.
template <class T>
struct CratePod {
    // The stored size, by which counts are checked against the remaining bytes. The
    // specialisations give it themselves because it need not equal the size of the C++ type.
    static constexpr std::uint64_t kSize = sizeof(T);
    static T Read(CrateCursor& c) { return c.Read<T>("value"); }
};
template <>
struct CratePod<bool> {
    // Stored as a byte, with anything other than zero read as true; copying the byte straight into
    // a bool would be undefined for values above 1.
    static constexpr std::uint64_t kSize = 1;
    static bool Read(CrateCursor& c) { return c.Read<std::uint8_t>("value") != 0; }
};
template <>
struct CratePod<GfHalf> {
    static constexpr std::uint64_t kSize = 2;
    static GfHalf Read(CrateCursor& c) {
        GfHalf h;
        h.setBits(c.Read<std::uint16_t>("value"));
        return h;
    }
};
template <>
struct CratePod<SdfTimeCode> {
    static constexpr std::uint64_t kSize = 8;
    static SdfTimeCode Read(CrateCursor& c) { return SdfTimeCode(c.Read<double>("value")); }
};
template <class T, std::size_t N>
struct CratePod<GfVecT<T, N>> {
    // Built from the component's stored size, so three halves take 6 bytes and three doubles 24.
    static constexpr std::uint64_t kSize = N * CratePod<T>::kSize;
    static GfVecT<T, N> Read(CrateCursor& c) {
        T values[N];
        for (T& v : values) v = CratePod<T>::Read(c);
        return GfVecT<T, N>(values);
    }
};
template <std::size_t N>
struct CratePod<GfMatrixT<N>> {
    // Elements are doubles at every matrix size, read in the order of the matrix's own storage.
    static constexpr std::uint64_t kSize = N * N * 8;
    static GfMatrixT<N> Read(CrateCursor& c) {
        GfMatrixT<N> m;
        for (std::size_t i = 0; i < N * N; ++i) m.data()[i] = c.Read<double>("matrix");
        return m;
    }
};
template <class T>
struct CratePod<GfQuatT<T>> {
    static constexpr std::uint64_t kSize = 4 * CratePod<T>::kSize;
    static GfQuatT<T> Read(CrateCursor& c) {
        // The imaginary part comes first in the file and the real part last, while the constructor
        // takes them the other way round.
        const GfVecT<T, 3> imaginary = CratePod<GfVecT<T, 3>>::Read(c);
        const T real = CratePod<T>::Read(c);
        return GfQuatT<T>(real, imaginary);
    }
};

// Calls `f` with a value-initialised object of the C++ type of a type
// number that has a plain element layout; false when it has none.
template <class F>
bool CrateWithPodType(unsigned type, F&& f) {
    // The object passed matters for its type alone: callers take `decltype(zero)` from it. Since
    // `f` is a generic callable instantiated for every case, its body must compile for each of
    // these types, which is why callers branch with `if constexpr`.
    switch (type) {
        case kBool: f(bool{}); return true;
        case kUChar: f((unsigned char){}); return true;
        case kInt: f(int{}); return true;
        case kUInt: f((unsigned int){}); return true;
        case kInt64: f(std::int64_t{}); return true;
        case kUInt64: f(std::uint64_t{}); return true;
        case kHalf: f(GfHalf{}); return true;
        case kFloat: f(float{}); return true;
        case kDouble: f(double{}); return true;
        case kTimeCode: f(SdfTimeCode{}); return true;
        case kMatrix2d: f(GfMatrix2d{}); return true;
        case kMatrix3d: f(GfMatrix3d{}); return true;
        case kMatrix4d: f(GfMatrix4d{}); return true;
        case kQuatd: f(GfQuatd{}); return true;
        case kQuatf: f(GfQuatf{}); return true;
        case kQuath: f(GfQuath{}); return true;
        case kVec2d: f(GfVec2d{}); return true;
        case kVec2f: f(GfVec2f{}); return true;
        case kVec2h: f(GfVec2h{}); return true;
        case kVec2i: f(GfVec2i{}); return true;
        case kVec3d: f(GfVec3d{}); return true;
        case kVec3f: f(GfVec3f{}); return true;
        case kVec3h: f(GfVec3h{}); return true;
        case kVec3i: f(GfVec3i{}); return true;
        case kVec4d: f(GfVec4d{}); return true;
        case kVec4f: f(GfVec4f{}); return true;
        case kVec4h: f(GfVec4h{}); return true;
        case kVec4i: f(GfVec4i{}); return true;
        default: return false;
    }
}

template <class T>
struct CrateIsVec : std::false_type {};
template <class T, std::size_t N>
struct CrateIsVec<GfVecT<T, N>> : std::true_type {};
template <class T>
struct CrateIsMatrix : std::false_type {};
template <std::size_t N>
struct CrateIsMatrix<GfMatrixT<N>> : std::true_type {
    // Lets the inline decoder know how many diagonal elements there are.
    static constexpr std::size_t kN = N;
};

struct CrateSection {
    std::uint64_t start = 0, size = 0;
};

struct CrateSpec {
    std::uint32_t path, fieldSet, type;
};

// Reads one file, once. The tables are filled section by section and refer to each other by index,
// and values are decoded at the end, when the specs ask for them. It keeps a view of the bytes and
// not a copy, so they must outlive the reader.
class CrateReader {
public:
    explicit CrateReader(std::string_view file)
        : _file(file),
          _budget(std::max(kCrateDecodedFloor, std::uint64_t{file.size()} * kCrateDecodedPerFileByte)) {}

    // The order matters. Strings, fields and paths refer to tokens, and field sets are checked
    // against the number of fields. Values may name strings and paths, so none is decoded before
    // BuildLayer. Moving a step up would check indexes against a table that is still empty.
    void Read(SdfData& data) {
        ReadHeader();
        ReadTokens();
        ReadStrings();
        ReadFields();
        ReadFieldSets();
        ReadPaths();
        ReadSpecs();
        BuildLayer(data);
    }

private:
    // ---- header and sections

    void ReadHeader() {
        if (_file.size() < kCrateHeaderBytes)
            throw CrateError("the file is " + std::to_string(_file.size()) + " bytes, shorter than a crate header");
        if (!_file.starts_with(kCrateMagic)) throw CrateError("the file does not start with \"PXR-USDC\"");
        const auto major = static_cast<unsigned char>(_file[8]);
        const auto minor = static_cast<unsigned char>(_file[9]);
        const auto patch = static_cast<unsigned char>(_file[10]);
        // The first packing leaves the patch out for the comparison with the newest version. The
        // full version set further down is what the layout decisions use, down to 0.0.1.
        _version = CrateVersion(major, minor, 0);
        if (major != 0 || _version > kCrateNewestVersion)
            throw CrateError("crate version " + std::to_string(major) + "." + std::to_string(minor) + "." +
                             std::to_string(patch) + " is newer than 0.11, the newest this build reads");
        _version = CrateVersion(major, minor, patch);
        CrateCursor cursor(_file);
        cursor.SeekFile(16, "table of contents");
        const auto toc = cursor.Read<std::int64_t>("table of contents offset");
        // The offset is signed in the file. A negative one fails the first comparison, so the cast
        // in the second sees a value that is not negative.
        if (toc < static_cast<std::int64_t>(kCrateHeaderBytes) || static_cast<std::uint64_t>(toc) >= _file.size())
            throw CrateError("the table of contents offset " + std::to_string(toc) + " is outside the file");
        cursor.SeekFile(static_cast<std::uint64_t>(toc), "table of contents");
        const auto count = cursor.Read<std::uint64_t>("section count");
        // An entry takes 32 bytes: 16 of name and 8 each for start and size. The limit on the
        // count is tested first, so the multiplication cannot overflow.
        if (count > kCrateMaxSections || count * 32 > cursor.Remaining())
            throw CrateError("the table of contents lists " + std::to_string(count) + " sections, more than it holds");
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::string_view nameBytes = cursor.Take(16, "section name");
            // The name must end with a zero byte inside its 16 bytes, which leaves at most 15
            // characters.
            const std::size_t end = nameBytes.find('\0');
            if (end == std::string_view::npos) throw CrateError("a section name is not terminated");
            const auto start = cursor.Read<std::int64_t>("section start");
            const auto size = cursor.Read<std::int64_t>("section size");
            const std::string name(nameBytes.substr(0, end));
            // Size is compared with what remains after `start`, so no sum can overflow. In a file
            // of 1000 bytes a section at 900 may have 100 bytes and not 101.
            if (start < 0 || size < 0 || static_cast<std::uint64_t>(start) > _file.size() ||
                static_cast<std::uint64_t>(size) > _file.size() - static_cast<std::uint64_t>(start))
                throw CrateError("section " + name + " lies outside the file");
            // If a name is listed twice, the later entry replaces the earlier one.
            _sections[name] = {static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(size)};
        }
    }

    // The cursor sees just the section's bytes, so a read cannot stray into a neighbour, yet it
    // reports and seeks by file offset because the start is passed as its base. An absent section
    // gives nothing, and the callers then leave their table empty.
    std::optional<CrateCursor> Section(const std::string& name) const {
        const auto it = _sections.find(name);
        if (it == _sections.end()) return std::nullopt;
        return CrateCursor(_file.substr(it->second.start, it->second.size), it->second.start);
    }

    // From 0.4.0 the tables are stored as compressed blocks; before that they are plain records.
    // The section readers choose between their two branches by this.
    bool Compressed() const { return _version >= CrateVersion(0, 4, 0); }

    // A count of elements of `size` bytes that must fit in what is left.
    static std::uint64_t ReadCount(CrateCursor& c, std::uint64_t size, const char* what) {
        const auto count = c.Read<std::uint64_t>(what);
        // Divides instead of multiplying, so a huge count cannot overflow past the check. With 100
        // bytes left and 16-byte elements, 6 pass and 7 are refused. Where elements vary in
        // length, callers pass the least an element can take. A size of zero turns the check off.
        if (size != 0 && count > c.Remaining() / size)
            throw CrateError(std::string(what) + " " + std::to_string(count) + " is more than the data holds");
        return count;
    }

    // The u32 indexes of a compressed integer block.
    static std::vector<std::uint32_t> ReadIndexes(CrateCursor& c, std::uint64_t count) {
        std::vector<std::uint32_t> out;
        // The vector grows inside the callback, which runs after the block has been read and the
        // count checked, so a false count fails before it claims memory.
        CrateReadCompressedInts<std::uint32_t>(c, count, [&out](std::uint64_t n) {
            out.resize(n);
            return out.data();
        });
        return out;
    }

    static std::vector<std::uint32_t> ReadU32Vector(CrateCursor& c, const char* what) {
        // The count is held to four bytes per element of what is left, so the vector made next is
        // no larger than the data.
        const std::uint64_t count = ReadCount(c, 4, what);
        std::vector<std::uint32_t> out(count);
        for (auto& v : out) v = c.Read<std::uint32_t>(what);
        return out;
    }

    void ReadTokens() {
        auto c = Section("TOKENS");
        if (!c) return;
        // The number of tokens comes first in both layouts; the sizes after it differ.
        const auto count = c->Read<std::uint64_t>("token count");
        std::string blob;
        if (!Compressed()) {
            const auto bytes = c->Read<std::uint64_t>("token bytes");
            blob = std::string(c->Take(bytes, "tokens"));
        } else {
            const auto bytes = c->Read<std::uint64_t>("token bytes");
            const auto compressedBytes = c->Read<std::uint64_t>("compressed token bytes");
            // The stated size acts as a limit. A shorter result is accepted here and shows up
            // below if it holds too few tokens.
            blob = CrateDecompress(c->Take(compressedBytes, "compressed tokens"), bytes);
        }
        // Each token takes at least its terminating zero, except that the last may lack one, hence
        // the extra one. The three bytes "a", zero, "b" hold two tokens. This also bounds the
        // reserve below.
        if (count > blob.size() + 1) throw CrateError(std::to_string(count) + " tokens cannot fit their text");
        // With a zero at the end, every find in the loop succeeds. Empty text becomes a single
        // empty token.
        if (blob.empty() || blob.back() != '\0') blob.push_back('\0');
        _tokens.reserve(count);
        std::size_t at = 0;
        while (_tokens.size() < count && at < blob.size()) {
            // For "a", zero, "b", zero the first token ends at 1 and the next search starts at 2,
            // ending at 3. Two zeros in a row give an empty token, which still takes up an index.
            const std::size_t end = blob.find('\0', at);
            _tokens.emplace_back(blob.substr(at, end - at));
            at = end + 1;
        }
        if (_tokens.size() < count)
            throw CrateError("the token text holds " + std::to_string(_tokens.size()) + " of " + std::to_string(count) +
                             " tokens");
    }

    void ReadStrings() {
        auto c = Section("STRINGS");
        if (!c) return;
        _strings = ReadU32Vector(*c, "string count");
        // Checked once here, so StringAt can use the stored index without testing it again.
        for (const std::uint32_t token : _strings) CheckToken(token);
    }

    void ReadFields() {
        auto c = Section("FIELDS");
        if (!c) return;
        if (!Compressed()) {
            const std::uint64_t count = ReadCount(*c, 16, "field count");
            for (std::uint64_t i = 0; i < count; ++i) {
                // The first four bytes of the 16-byte record are skipped; the name's token index
                // and the value word follow.
                c->Read<std::uint32_t>("field");
                const auto token = c->Read<std::uint32_t>("field name");
                _fields.push_back({token, c->Read<std::uint64_t>("field value")});
            }
        } else {
            const auto count = c->Read<std::uint64_t>("field count");
            const std::vector<std::uint32_t> names = ReadIndexes(*c, count);
            const auto bytes = c->Read<std::uint64_t>("field values' size");
            // Keeps `count * 8` from overflowing and refuses a count the compressed bytes could
            // not yield, before any of them is decompressed.
            if (count > CrateMaxDecompressed(bytes) / 8) throw CrateError("field values cannot fit their bytes");
            const std::string reps = CrateDecompress(c->Take(bytes, "field values"), count * 8);
            // Decompression may stop short of its limit, and the copies below read eight bytes for
            // every field.
            if (reps.size() != count * 8) throw CrateError("field values are short");
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint64_t rep;
                std::memcpy(&rep, reps.data() + i * 8, 8);
                _fields.push_back({names[i], rep});
            }
        }
        // BuildLayer takes field names from the token table by this index without another check.
        for (const auto& field : _fields) CheckToken(field.token);
    }

    void ReadFieldSets() {
        auto c = Section("FIELDSETS");
        if (!c) return;
        if (!Compressed()) {
            _fieldSets = ReadU32Vector(*c, "field set count");
        } else {
            const auto count = c->Read<std::uint64_t>("field set count");
            _fieldSets = ReadIndexes(*c, count);
        }
        // Sets lie back to back in one list, each closed by the end marker, and a spec names the
        // position where its set begins. In 0, 2, end, 1, end the sets start at positions 0 and 3.
        // Checking the indexes here lets BuildLayer use them directly.
        for (const std::uint32_t field : _fieldSets)
            if (field != kCrateNoIndex && field >= _fields.size())
                throw CrateError("a field set names field " + std::to_string(field) + " of " +
                                 std::to_string(_fields.size()));
        // Closes a last set that was left open, so each set has its marker.
        if (!_fieldSets.empty() && _fieldSets.back() != kCrateNoIndex) _fieldSets.push_back(kCrateNoIndex);
    }

    // ---- paths

    void CheckToken(std::uint32_t token) const {
        if (token >= _tokens.size())
            throw CrateError("token " + std::to_string(token) + " of " + std::to_string(_tokens.size()));
    }

    // The path of an element under `parent`; empty for relationship-target
    // elements, which layers do not hold.
    SdfPath AppendElement(const SdfPath& parent, std::uint32_t token, bool property) const {
        CheckToken(token);
        const std::string& name = _tokens[token].GetString();
        // An empty parent means that an ancestor was a relationship target. Everything beneath it
        // is empty too, and its name is not judged.
        if (parent.IsEmpty()) return SdfPath();
        if (property) {
            // Properties belong to prims, so neither the root nor another property can hold one.
            // Names may have namespaces, unlike prim names below.
            if (parent.IsAbsoluteRootPath() || parent.IsPropertyPath() || !SdfPath::IsValidNamespacedIdentifier(name))
                throw CrateError("bad property name '" + name + "' under <" + parent.GetString() + ">");
            return parent.AppendProperty(_tokens[token]);
        }
        if (name.starts_with('[')) return SdfPath();
        if (name.starts_with('{')) {
            // For "{shading=red}" the '=' is at 8 of 13 characters. The set name is the 7
            // characters from 1, "shading", and the selection is the 13 - 8 - 2 = 3 characters
            // from 9, "red". The checks before the return ensure the '=' and the closing brace
            // that these lengths assume.
            const std::size_t equals = name.find('=');
            const std::string text = parent.GetString() + name;
            if (equals == std::string::npos || !name.ends_with('}') || parent.IsPropertyPath() ||
                parent.IsAbsoluteRootPath() || !SdfPath::IsValidPathString(text))
                throw CrateError("bad variant selection '" + name + "' under <" + parent.GetString() + ">");
            return parent.AppendVariantSelection(name.substr(1, equals - 1),
                                                 name.substr(equals + 1, name.size() - equals - 2));
        }
        if (parent.IsPropertyPath() || !SdfPath::IsValidIdentifier(name))
            throw CrateError("bad prim name '" + name + "' under <" + parent.GetString() + ">");
        return parent.AppendChild(_tokens[token]);
    }

    // Each slot is filled at most once, so two items cannot give one index different paths. A slot
    // no item names keeps the empty path.
    void FillPath(std::uint32_t slot, SdfPath path) {
        if (slot >= _paths.size())
            throw CrateError("path " + std::to_string(slot) + " of " + std::to_string(_paths.size()));
        if (_filled[slot]) throw CrateError("path " + std::to_string(slot) + " is given twice");
        _filled[slot] = true;
        _paths[slot] = std::move(path);
    }

    // One item of the tree in a form shared by both file layouts. `sibling` has a meaning when the
    // item has both a child and a sibling; with one of the two, `next` is where that one is.
    struct PathItem {
        std::uint32_t slot, token;
        bool property, hasChild, hasSibling;
        std::uint64_t next, sibling;  // where the item after it and its sibling are
    };

    struct PathStep {
        // A file offset in the plain layout and an item index in the compressed one; the walk
        // passes it on to `item` without looking at it.
        std::uint64_t at;
        SdfPath parent;
        std::size_t depth;
    };

    // Walks the tree with an explicit stack from the item at `start` (the
    // root): a child follows its parent, a sibling follows an item without a
    // child, and an item with both names where its sibling is.
    template <class Item>
    void WalkPathTree(std::uint64_t start, std::uint64_t maxItems, Item&& item) {
        // Take a root with children A and C, where A has a child B, stored as root, A, B, C. At A
        // the place of C is pushed with the root as its parent, and the walk goes down to B. B has
        // nothing after it, so C is popped and becomes </C>, not </A/C>.
        std::vector<PathStep> stack{{start, SdfPath(), 0}};
        std::uint64_t visited = 0;
        while (!stack.empty()) {
            PathStep step = std::move(stack.back());
            stack.pop_back();
            for (;;) {
                // Every item is reached once in a sound tree, so more visits than items means that
                // links lead back.
                if (++visited > maxItems) throw CrateError("the path tree's links run in a loop");
                if (step.depth > kCrateMaxPathDepth)
                    throw CrateError("paths are deeper than " + std::to_string(kCrateMaxPathDepth));
                const PathItem i = item(step.at);
                // The first item is the root whatever its token says; all others are joined to
                // their parent.
                SdfPath path =
                    visited == 1 ? SdfPath::AbsoluteRootPath() : AppendElement(step.parent, i.token, i.property);
                FillPath(i.slot, path);
                // The sibling is saved with this item's parent and depth before `step` is
                // overwritten for the child.
                if (i.hasChild && i.hasSibling) stack.push_back({i.sibling, step.parent, step.depth});
                if (i.hasChild)
                    step = {i.next, std::move(path), step.depth + 1};
                else if (i.hasSibling)
                    step.at = i.next;
                else
                    break;
            }
        }
    }

    void ReadPaths() {
        auto c = Section("PATHS");
        if (!c) return;
        const auto tableSize = c->Read<std::uint64_t>("path count");
        if (!Compressed()) {
            // Item records in the walk's order; an item with a child and a
            // sibling is followed by the sibling's absolute file offset.
            const std::uint64_t itemBytes = _version == CrateVersion(0, 0, 1) ? 16 : 12;
            // Bounds the two tables by the data before they are allocated, with one slot to spare.
            if (tableSize > c->Remaining() / itemBytes + 1)
                throw CrateError("the path count " + std::to_string(tableSize) + " is more than the data holds");
            _paths.assign(tableSize, SdfPath());
            _filled.assign(tableSize, false);
            if (tableSize == 0) return;
            CrateCursor& cursor = *c;
            // The limit on visits is taken from the bytes left before the walk starts, since the
            // callback moves this same cursor about.
            WalkPathTree(cursor.FileOffset(), cursor.Remaining() / itemBytes, [&](std::uint64_t at) {
                cursor.SeekFile(at, "path item");
                if (itemBytes == 16) cursor.Read<std::uint32_t>("path item");
                PathItem i{};
                i.slot = cursor.Read<std::uint32_t>("path item");
                i.token = cursor.Read<std::uint32_t>("path item");
                // Bit 1 tells of a child, bit 2 of a sibling and bit 4 of a property. The three
                // bytes after it fill the record up to a multiple of four.
                const auto bits = cursor.Read<std::uint8_t>("path item");
                cursor.Take(3, "path item");
                i.property = bits & 4;
                i.hasChild = bits & 1;
                i.hasSibling = bits & 2;
                if (i.hasChild && i.hasSibling) {
                    const auto sibling = cursor.Read<std::int64_t>("path sibling offset");
                    if (sibling < 0) throw CrateError("a path sibling offset is negative");
                    i.sibling = static_cast<std::uint64_t>(sibling);
                }
                // Taken after the optional sibling offset has been read, so it is the start of the
                // following record whether or not that offset is present.
                i.next = cursor.FileOffset();
                return i;
            });
        } else {
            const auto items = c->Read<std::uint64_t>("path item count");
            // The table may have one slot more than there are items. The items are in turn bounded
            // when their indexes are read, which happens before the tables are allocated.
            if (tableSize > items + 1) throw CrateError("the path count is more than its items");
            const std::vector<std::uint32_t> slots = ReadIndexes(*c, items);
            const std::vector<std::uint32_t> tokens = ReadIndexes(*c, items);
            const std::vector<std::uint32_t> jumps = ReadIndexes(*c, items);
            _paths.assign(tableSize, SdfPath());
            _filled.assign(tableSize, false);
            if (items == 0) return;
            WalkPathTree(0, items, [&](std::uint64_t k) {
                // A jump can point beyond the lists, and an item that claims a child or sibling
                // can be the last one; both are caught here.
                if (k >= items) throw CrateError("the path tree's links run outside it");
                const auto token = static_cast<std::int32_t>(tokens[k]);
                const auto jump = static_cast<std::int32_t>(jumps[k]);
                PathItem i{};
                i.slot = slots[k];
                // A negative token marks a property, so -5 is the property named by token 5.
                // Negating as unsigned stays defined even for the lowest int32.
                i.token = token < 0 ? 0u - static_cast<std::uint32_t>(token) : static_cast<std::uint32_t>(token);
                i.property = token < 0;
                // A positive jump means a child next and a sibling that many items on. Zero means
                // a sibling next, -1 a child next, and any other negative number neither. The tree
                // root, A, B, C with B under A has the jumps -1, 2, -2, -2: A's sibling is item 1
                // + 2 = 3.
                i.hasChild = jump > 0 || jump == -1;
                i.hasSibling = jump >= 0;
                i.next = k + 1;
                i.sibling = k + static_cast<std::uint64_t>(jump > 0 ? jump : 0);
                return i;
            });
        }
    }

    // ---- specs

    void ReadSpecs() {
        auto c = Section("SPECS");
        if (!c) return;
        if (!Compressed()) {
            // Records of version 0.0.1 start with four more bytes, which are skipped.
            const std::uint64_t recordBytes = _version == CrateVersion(0, 0, 1) ? 16 : 12;
            const std::uint64_t count = ReadCount(*c, recordBytes, "spec count");
            for (std::uint64_t i = 0; i < count; ++i) {
                if (recordBytes == 16) c->Read<std::uint32_t>("spec");
                const auto path = c->Read<std::uint32_t>("spec path");
                const auto fieldSet = c->Read<std::uint32_t>("spec field set");
                _specs.push_back({path, fieldSet, c->Read<std::uint32_t>("spec type")});
            }
        } else {
            const auto count = c->Read<std::uint64_t>("spec count");
            // The three lists follow one another in the section and must be read in this order;
            // entry i of each describes spec i.
            const std::vector<std::uint32_t> paths = ReadIndexes(*c, count);
            const std::vector<std::uint32_t> sets = ReadIndexes(*c, count);
            const std::vector<std::uint32_t> types = ReadIndexes(*c, count);
            for (std::uint64_t i = 0; i < count; ++i) _specs.push_back({paths[i], sets[i], types[i]});
        }
    }

    // Turns specs into layer data. The path, type and field set of each are checked first, then
    // the spec is created, and its fields are decoded and set on it.
    void BuildLayer(SdfData& data) {
        std::unordered_set<std::uint32_t> seen;
        for (const CrateSpec& spec : _specs) {
            if (spec.path >= _paths.size())
                throw CrateError("a spec names path " + std::to_string(spec.path) + " of " +
                                 std::to_string(_paths.size()));
            if (spec.type == SdfSpecTypeUnknown || spec.type > SdfSpecTypeVariantSet)
                throw CrateError("a spec has the unknown type " + std::to_string(spec.type));
            // When the file has no field sets, index 0 is accepted and stands for a spec without
            // fields.
            if (spec.fieldSet >= _fieldSets.size() && !(spec.fieldSet == 0 && _fieldSets.empty()))
                throw CrateError("a spec names field set " + std::to_string(spec.fieldSet) + " of " +
                                 std::to_string(_fieldSets.size()));
            // A set may start at the very beginning or right after an end marker. With 0, 2, end,
            // 1, end the starts 0 and 3 are accepted, and 1 would begin in the middle of a set.
            if (spec.fieldSet > 0 && _fieldSets[spec.fieldSet - 1] != kCrateNoIndex)
                throw CrateError("a spec's field set " + std::to_string(spec.fieldSet) + " starts inside another");
            if (!seen.insert(spec.path).second)
                throw CrateError("path <" + _paths[spec.path].GetString() + "> has two specs");
            // Relationship targets, connections and mappers have no place in
            // a layer here; their paths may also be empty.
            const auto type = static_cast<SdfSpecType>(spec.type);
            if (type == SdfSpecTypeConnection || type == SdfSpecTypeExpression || type == SdfSpecTypeMapper ||
                type == SdfSpecTypeMapperArg || type == SdfSpecTypeRelationshipTarget)
                continue;
            const SdfPath& path = _paths[spec.path];
            if (path.IsEmpty()) throw CrateError("a spec has the empty path");
            // The two conditions must agree: the pseudo-root lies at the root path, and no other
            // type of spec may.
            if ((type == SdfSpecTypePseudoRoot) != path.IsAbsoluteRootPath())
                throw CrateError("spec <" + path.GetString() + "> has the wrong type");
            data.CreateSpec(path, type);
            // Without field sets the loop does not run. Otherwise it collects fields up to the
            // set's end marker, which ReadFieldSets made sure is there.
            for (std::size_t f = spec.fieldSet; f < _fieldSets.size() && _fieldSets[f] != kCrateNoIndex; ++f) {
                const CrateField& field = _fields[_fieldSets[f]];
                const TfToken& name = _tokens[field.token];
                VtValue value = Unpack(CrateRep(field.rep), 0);
                // A single payload of older files is a list of one, or none.
                if (value.IsHolding<SdfPayload>()) {
                    const SdfPayload& payload = value.UncheckedGet<SdfPayload>();
                    // The list is complete before the assignment releases the old value, into
                    // which `payload` still refers.
                    value = VtValue(SdfPayloadListOp::CreateExplicit(
                        payload.GetAssetPath().empty() ? std::vector<SdfPayload>{} : std::vector<SdfPayload>{payload}));
                }
                // Kinds of value this reader checks but does not keep, such as permissions, come
                // back empty, and their fields are left out of the layer.
                if (!value.IsEmpty()) data.Set(path, name, value);
            }
        }
    }

    // ---- values

    const std::string& StringAt(std::uint32_t index) const {
        // A string takes two steps: its index leads to a token index, and that to the text. Here
        // the first step is checked; the second was checked when the strings were read.
        if (index >= _strings.size())
            throw CrateError("string " + std::to_string(index) + " of " + std::to_string(_strings.size()));
        return _tokens[_strings[index]].GetString();
    }
    const TfToken& TokenAt(std::uint32_t index) const {
        CheckToken(index);
        return _tokens[index];
    }
    const SdfPath& PathAt(std::uint32_t index) const {
        if (index >= _paths.size())
            throw CrateError("path " + std::to_string(index) + " of " + std::to_string(_paths.size()));
        return _paths[index];
    }

    // Each stored value gets its own cursor over the whole file, so decoding it does not disturb
    // the cursor of the value that refers to it.
    CrateCursor At(std::uint64_t offset) const {
        CrateCursor c(_file);
        c.SeekFile(offset, "value");
        return c;
    }

    // The value word a nested value's relative offset leads to; the cursor
    // continues after that word.
    VtValue UnpackNested(CrateCursor& c, int depth) {
        const std::uint64_t at = c.FileOffset();
        // The offset counts from its own first byte. At 200, an offset of 8 leads to the word at
        // 208, and the cursor goes on from 216.
        const auto jump = c.Read<std::int64_t>("nested value offset");
        const std::int64_t target = static_cast<std::int64_t>(at) + jump;
        // Adding one before the negation keeps the lowest int64 representable. At 200, an offset
        // of -200 reaches the start of the file and -201 is refused.
        if (jump < 0 ? static_cast<std::uint64_t>(-(jump + 1)) >= at : static_cast<std::uint64_t>(jump) > _file.size())
            throw CrateError("a nested value's offset leaves the file");
        c.SeekFile(static_cast<std::uint64_t>(target), "nested value");
        return Unpack(CrateRep(c.Read<std::uint64_t>("nested value")), depth + 1);
    }

    // Checks the word itself before following it, then takes one of three ways: arrays, inline
    // values, and values stored elsewhere in the file. `depth` grows by one with each nested value
    // and each time sample, so a long chain ends in an error and not in exhausted stack.
    VtValue Unpack(CrateRep rep, int depth) {
        if (depth > kCrateMaxValueDepth)
            throw CrateError("values nest deeper than " + std::to_string(kCrateMaxValueDepth));
        const unsigned type = rep.Type();
        if (type == 0 || type >= kCrateTypeEnd)
            throw CrateError("a value has the unknown type " + std::to_string(type));
        if ((rep.word & kCrateUnusedBits) != 0 || (rep.IsArray() && rep.IsInlined()))
            throw CrateError("the value word " + Hex(rep.word) + " sets bits the format leaves unused");
        // Array elements are plain data or table indexes and hold no value words, so an array
        // cannot contain itself and is not tracked in `_unpacking`.
        if (rep.IsArray()) return Cached(rep, [&] { return UnpackArray(rep); });
        // Some types live in the word whether or not the flag is set; for the rest, the flag
        // decides whether the payload is a value or an offset.
        if (IsAlwaysInlined(type) || rep.IsInlined()) return UnpackInlined(type, rep.Low());
        // A value that (through nesting) contains itself is refused; values
        // shared between fields are decoded once.
        if (!_unpacking.insert(rep.Key()).second) throw CrateError("a value contains itself");
        VtValue value;
        // The key is in `_unpacking` just while its value is being decoded. It is taken out on
        // both ways out, so a later field may name the same value again.
        try {
            value = Cached(rep, [&] {
                CrateCursor c = At(rep.Payload());
                return UnpackOutOfLine(type, c, depth);
            });
        } catch (...) {
            _unpacking.erase(rep.Key());
            throw;
        }
        _unpacking.erase(rep.Key());
        return value;
    }

    // A value shared between fields is decoded once, but counted against the
    // budget each time a field names it: what reads the layer holds a copy
    // for each of them.
    template <class F>
    VtValue Cached(CrateRep rep, F&& decode) {
        // The search comes before decoding and the insertion after it, because decoding may add
        // nested values to the same map.
        if (const auto it = _values.find(rep.Key()); it != _values.end()) {
            ChargeBytes(it->second.bytes);
            return it->second.value;
        }
        // The difference covers all that was charged during decoding, nested values included. An
        // array of 100 doubles costs 800 bytes, and three fields that name it cost 2400.
        const std::uint64_t before = _decoded;
        VtValue value = decode();
        _values.emplace(rep.Key(), CrateDecodedValue{value, _decoded - before});
        return value;
    }

    static std::string Hex(std::uint64_t word) {
        // Sixteen digits hold any 64-bit number. to_chars writes no terminating zero, so the
        // string is cut at the end it returns.
        char digits[16];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), word, 16).ptr;
        return "0x" + std::string(std::begin(digits), end);
    }

    // Counts `count` decoded elements of `elementBytes` against the layer's
    // budget before they are made.
    void Charge(std::uint64_t count, std::uint64_t elementBytes) {
        // A product that would overflow is replaced by one more than the budget, which ChargeBytes
        // is sure to refuse. `elementBytes` must not be zero.
        ChargeBytes(count > std::numeric_limits<std::uint64_t>::max() / elementBytes ? _budget + 1
                                                                                     : count * elementBytes);
    }

    void ChargeBytes(std::uint64_t bytes) {
        // `_decoded` does not exceed `_budget`, so the subtraction cannot wrap, and comparing this
        // way avoids a sum that could.
        if (bytes > _budget - _decoded)
            throw CrateError("its values decode to more than " + std::to_string(_budget) + " bytes");
        _decoded += bytes;
    }

    static bool IsAlwaysInlined(unsigned type) {
        // These are small enough for the word's low 32 bits, or are indexes into a table. A double
        // is not among them: it is inline when its flag says so, and then stored as a float.
        switch (type) {
            case kBool:
            case kUChar:
            case kInt:
            case kUInt:
            case kHalf:
            case kFloat:
            case kString:
            case kToken:
            case kAssetPath:
            case kSpecifier:
            case kPermission:
            case kVariability:
            case kValueBlock: return true;
            default: return false;
        }
    }

    VtValue UnpackInlined(unsigned type, std::uint32_t low) {
        std::int32_t signedLow;
        std::memcpy(&signedLow, &low, 4);
        switch (type) {
            case kBool: return VtValue((low & 0xFF) != 0);
            case kUChar: return VtValue(static_cast<unsigned char>(low & 0xFF));
            case kInt: return VtValue(signedLow);
            case kUInt: return VtValue(static_cast<unsigned int>(low));
            // The low half is widened with its sign, so 0xFFFFFFFF becomes -1; as a kUInt64 it is
            // 4294967295.
            case kInt64: return VtValue(static_cast<std::int64_t>(signedLow));
            case kUInt64: return VtValue(static_cast<std::uint64_t>(low));
            case kHalf: {
                GfHalf h;
                h.setBits(static_cast<std::uint16_t>(low));
                return VtValue(h);
            }
            case kFloat:
            // Both types keep the bits of a float in the word; a double is widened from it.
            case kDouble: {
                float f;
                std::memcpy(&f, &low, 4);
                return type == kFloat ? VtValue(f) : VtValue(static_cast<double>(f));
            }
            case kString: return VtValue(StringAt(low));
            case kToken: return VtValue(TokenAt(low));
            case kAssetPath: return VtValue(SdfAssetPath(TokenAt(low).GetString()));
            case kSpecifier:
                if (low > SdfSpecifierClass)
                    throw CrateError("a specifier has the unknown value " + std::to_string(low));
                return VtValue(static_cast<SdfSpecifier>(low));
            // Accepted but not kept: the empty value makes the caller leave the field out.
            case kPermission: return VtValue();
            case kVariability:
                // 2 is the old "config", read as uniform.
                if (low > 2) throw CrateError("a variability has the unknown value " + std::to_string(low));
                return VtValue(low == 0 ? SdfVariabilityVarying : SdfVariabilityUniform);
            case kValueBlock: return VtValue(SdfValueBlock());
            // An inlined dictionary has no place for entries, so it is the empty one.
            case kDictionary: return VtValue(VtDictionary());
            default: break;
        }
        // Vectors and diagonal matrices: one signed byte per component.
        std::int8_t bytes[4];
        // With a low half of 0x00030201 a three-component vector becomes (1, 2, 3), and a byte of
        // 0xFF gives -1. Matrices take one byte for each diagonal element.
        std::memcpy(bytes, &low, 4);
        VtValue value;
        const bool known = CrateWithPodType(type, [&](auto zero) {
            using T = decltype(zero);
            if constexpr (CrateIsVec<T>::value) {
                T v;
                for (std::size_t i = 0; i < T::dimension; ++i) v[i] = static_cast<typename T::ScalarType>(bytes[i]);
                value = VtValue(v);
            } else if constexpr (CrateIsMatrix<T>::value) {
                T m;
                for (std::size_t i = 0; i < CrateIsMatrix<T>::kN; ++i) m[i][i] = bytes[i];
                value = VtValue(m);
            }
        });
        // Quaternions, time codes and other types that are neither vector nor matrix leave `value`
        // empty, so they are refused even though their type is known.
        if (!known || value.IsEmpty())
            throw CrateError("a value of type " + std::to_string(type) + " cannot be inlined");
        return value;
    }

    // Reads a count and that many items. `itemBytes` is the least an item takes in the file and
    // bounds the count, while the budget is charged with the size in memory. Both are done before
    // the reserve, so neither limit can be passed by allocating first.
    template <class T, class F>
    std::vector<T> ReadVector(CrateCursor& c, std::uint64_t itemBytes, F&& item) {
        const std::uint64_t count = ReadCount(c, itemBytes, "vector count");
        Charge(count, sizeof(T));
        std::vector<T> out;
        out.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) out.push_back(item(c));
        return out;
    }

    VtDictionary ReadDictionary(CrateCursor& c, int depth) {
        // An entry is at least 12 bytes: a 4-byte key index and the 8-byte offset of its value.
        const std::uint64_t count = ReadCount(c, 12, "dictionary count");
        Charge(count, sizeof(std::string) + sizeof(VtValue));
        VtDictionary dictionary;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::string key = StringAt(c.Read<std::uint32_t>("dictionary key"));
            // Leaves the cursor behind the nested word, which is where the next key begins. Empty
            // values are dropped, and a repeated key takes the later value.
            VtValue value = UnpackNested(c, depth);
            if (!value.IsEmpty()) dictionary[key] = std::move(value);
        }
        return dictionary;
    }

    SdfLayerOffset ReadOffset(CrateCursor& c) {
        // Read into a variable first, since the order in which function arguments are evaluated is
        // not fixed and the offset is stored before the scale.
        const auto offset = c.Read<double>("layer offset");
        return SdfLayerOffset(offset, c.Read<double>("layer offset"));
    }

    SdfReference ReadReference(CrateCursor& c, int depth) {
        const std::string asset = StringAt(c.Read<std::uint32_t>("reference"));
        const SdfPath prim = PathAt(c.Read<std::uint32_t>("reference"));
        const SdfLayerOffset offset = ReadOffset(c);
        ReadDictionary(c, depth);  // custom data, which composition does not use
        return SdfReference(asset, prim, offset);
    }

    SdfPayload ReadPayload(CrateCursor& c) {
        const std::string asset = StringAt(c.Read<std::uint32_t>("payload"));
        const SdfPath prim = PathAt(c.Read<std::uint32_t>("payload"));
        // Payloads have carried a layer offset since 0.8.0; reading one in an older file would
        // consume the bytes that follow.
        const SdfLayerOffset offset = _version >= CrateVersion(0, 8, 0) ? ReadOffset(c) : SdfLayerOffset();
        return SdfPayload(asset, prim, offset);
    }

    template <class T, class F>
    SdfListOp<T> ReadListOp(CrateCursor& c, std::uint64_t itemBytes, F&& item) {
        const auto bits = c.Read<std::uint8_t>("list edit");
        SdfListOp<T> op;
        // This is the order in which the lists lie in the file, which is not the order of their
        // bits. Bits of 96 announce prepended items followed by appended ones.
        static const std::pair<unsigned, SdfListOpType> kinds[] = {
            {2, SdfListOpTypeExplicit},  {4, SdfListOpTypeAdded},   {32, SdfListOpTypePrepended},
            {64, SdfListOpTypeAppended}, {8, SdfListOpTypeDeleted}, {16, SdfListOpTypeOrdered}};
        // Bit 1 makes the list explicit even if no items follow, so an explicit empty list differs
        // from one without edits.
        if (bits & 1) op.SetExplicitItems({});
        for (const auto& [bit, kind] : kinds) {
            if (!(bits & bit)) continue;
            // Read before deciding whether to keep it, because the lists behind it can be found
            // just by reading past this one.
            std::vector<T> items = ReadVector<T>(c, itemBytes, item);
            if (kind == SdfListOpTypeExplicit && !(bits & 1))
                continue;  // explicit items of a list that is not explicit
            op.SetItems(items, kind);
        }
        return op;
    }

    VtValue UnpackOutOfLine(unsigned type, CrateCursor& c, int depth) {
        auto u32 = [](CrateCursor& cc) { return cc.Read<std::uint32_t>("index"); };
        switch (type) {
            case kDictionary: return VtValue(ReadDictionary(c, depth));
            case kTokenListOp:
                return VtValue(ReadListOp<TfToken>(c, 4, [&](CrateCursor& cc) { return TokenAt(u32(cc)); }));
            case kStringListOp:
                return VtValue(ReadListOp<std::string>(c, 4, [&](CrateCursor& cc) { return StringAt(u32(cc)); }));
            case kPathListOp:
                return VtValue(ReadListOp<SdfPath>(c, 4, [&](CrateCursor& cc) { return PathAt(u32(cc)); }));
            // The least a reference takes is 32 bytes: two indexes make 8, the layer offset 16 and
            // the count of its dictionary 8.
            case kReferenceListOp:
                return VtValue(
                    ReadListOp<SdfReference>(c, 32, [&](CrateCursor& cc) { return ReadReference(cc, depth); }));
            // Eight bytes are the two indexes alone, which holds for versions with and without a
            // layer offset.
            case kPayloadListOp:
                return VtValue(ReadListOp<SdfPayload>(c, 8, [&](CrateCursor& cc) { return ReadPayload(cc); }));
            case kIntListOp:
                return VtValue(ReadListOp<int>(c, 4, [](CrateCursor& cc) { return cc.Read<int>("list item"); }));
            case kInt64ListOp:
            case kUIntListOp:
            case kUInt64ListOp:
                // Read through, so that damage is still reported, and then dropped: the empty
                // result leaves the field out.
                ReadListOp<std::uint64_t>(c, type == kUIntListOp ? 4 : 8, [&](CrateCursor& cc) {
                    return type == kUIntListOp ? cc.Read<std::uint32_t>("list item")
                                               : cc.Read<std::uint64_t>("list item");
                });
                return VtValue();
            case kUnregisteredValueListOp:
                // Each item is the offset of a nested value, which is decoded for its checks and
                // then thrown away.
                ReadListOp<int>(c, 8, [&](CrateCursor& cc) {
                    UnpackNested(cc, depth);
                    return 0;
                });
                return VtValue();
            case kPathVector:
                return VtValue(ReadVector<SdfPath>(c, 4, [&](CrateCursor& cc) { return PathAt(u32(cc)); }));
            case kTokenVector:
                return VtValue(ReadVector<TfToken>(c, 4, [&](CrateCursor& cc) { return TokenAt(u32(cc)); }));
            case kStringVector:
                return VtValue(ReadVector<std::string>(c, 4, [&](CrateCursor& cc) { return StringAt(u32(cc)); }));
            case kDoubleVector:
                return VtValue(ReadVector<double>(c, 8, [](CrateCursor& cc) { return cc.Read<double>("double"); }));
            case kLayerOffsetVector:
                return VtValue(ReadVector<SdfLayerOffset>(c, 16, [&](CrateCursor& cc) { return ReadOffset(cc); }));
            case kVariantSelectionMap: {
                const std::uint64_t count = ReadCount(c, 8, "variant selection count");
                SdfVariantSelectionMap selections;
                for (std::uint64_t i = 0; i < count; ++i) {
                    // The set's name is read in a statement of its own so that it is taken before
                    // the selection stored after it.
                    const std::string set = StringAt(u32(c));
                    selections[set] = StringAt(u32(c));
                }
                return VtValue(selections);
            }
            case kTimeSamples: return VtValue(ReadTimeSamples(c, depth));
            case kPayload: return VtValue(ReadPayload(c));
            case kValue:
            case kUnregisteredValue: return UnpackNested(c, depth);
            // The string index is checked, but the expression is not kept.
            case kPathExpression: StringAt(u32(c)); return VtValue();
            case kRelocates: {
                SdfRelocates relocates;
                // ReadVector serves for its count check and loop; the pairs go into `relocates`
                // through the capture, and the zeros it gathers are discarded.
                ReadVector<int>(c, 8, [&](CrateCursor& cc) {
                    const SdfPath source = PathAt(u32(cc));
                    relocates.emplace_back(source, PathAt(u32(cc)));
                    return 0;
                });
                return VtValue(relocates);
            }
            default: break;
        }
        VtValue value;
        // All that is left are types with a plain layout, read where the cursor stands.
        if (!CrateWithPodType(type, [&](auto zero) { value = VtValue(CratePod<decltype(zero)>::Read(c)); }))
            throw CrateError("a value of type " + std::to_string(type) + " has no stored form");
        return value;
    }

    SdfTimeSampleMap ReadTimeSamples(CrateCursor& c, int depth) {
        // The times come first, as a nested value, so several attributes may share one stored
        // list. The offset of the sample words follows right behind it.
        const VtValue times = UnpackNested(c, depth);
        std::vector<double> keys;
        if (times.IsHolding<std::vector<double>>())
            keys = times.UncheckedGet<std::vector<double>>();
        else if (times.IsHolding<VtDoubleArray>())
            keys.assign(times.UncheckedGet<VtDoubleArray>().begin(), times.UncheckedGet<VtDoubleArray>().end());
        else
            throw CrateError("time sample times are not numbers");
        const std::uint64_t at = c.FileOffset();
        const auto jump = c.Read<std::int64_t>("time sample values offset");
        // This offset too counts from its own first byte, and it may lead forward only. It is
        // compared with the bytes left from there, so the sum below stays inside the file.
        if (jump < 0 || static_cast<std::uint64_t>(jump) > _file.size() - at)
            throw CrateError("time sample values lie outside the file");
        c.SeekFile(at + static_cast<std::uint64_t>(jump), "time sample values");
        const std::uint64_t count = ReadCount(c, 8, "time sample count");
        // The loop uses one index for both lists, so they must have the same length.
        if (count != keys.size())
            throw CrateError("time samples have " + std::to_string(keys.size()) + " times and " +
                             std::to_string(count) + " values");
        // Each sample is a node of the map it is read into.
        Charge(count, sizeof(SdfTimeSampleMap::value_type) + 4 * sizeof(void*));
        SdfTimeSampleMap samples;
        for (std::uint64_t i = 0; i < count; ++i) {
            VtValue value = Unpack(CrateRep(c.Read<std::uint64_t>("time sample")), depth + 1);
            // A sample without a usable value becomes a block, so its time stays in the map
            // instead of letting the sample before it reach further.
            samples[keys[i]] = value.IsEmpty() ? VtValue(SdfValueBlock()) : std::move(value);
        }
        return samples;
    }

    // ---- arrays

    VtValue UnpackArray(CrateRep rep) {
        const unsigned type = rep.Type();
        VtValue value;
        // Elements of these types are stored as 4-byte indexes into the string or token table; the
        // other array types are read by CrateWithPodType below.
        if (type == kString || type == kToken || type == kAssetPath || type == kPathExpression) {
            // Offset zero is the start of the file, where no array can be, and marks an empty one.
            if (rep.Payload() == 0) return EmptyArray(type);
            CrateCursor c = At(rep.Payload());
            const std::uint64_t count = ReadArrayCount(c, 4);
            // Charges the size of the objects to be made and not the four bytes stored, since the
            // objects are what takes up memory.
            Charge(count, type == kToken       ? sizeof(TfToken)
                          : type == kAssetPath ? sizeof(SdfAssetPath)
                                               : sizeof(std::string));
            if (type == kString || type == kPathExpression) {
                VtStringArray out(count);
                for (auto& s : out) s = StringAt(c.Read<std::uint32_t>("string"));
                // Path expressions are checked index by index and then dropped, as the single ones
                // are.
                return type == kString ? VtValue(out) : VtValue();
            }
            if (type == kToken) {
                VtTokenArray out(count);
                for (auto& t : out) t = TokenAt(c.Read<std::uint32_t>("token"));
                return VtValue(out);
            }
            VtArray<SdfAssetPath> out(count);
            for (auto& a : out) a = SdfAssetPath(TokenAt(c.Read<std::uint32_t>("asset path")).GetString());
            return VtValue(out);
        }
        const bool known = CrateWithPodType(type, [&](auto zero) {
            using T = decltype(zero);
            if (rep.Payload() == 0) {
                value = VtValue(VtArray<T>());
                return;
            }
            CrateCursor c = At(rep.Payload());
            value = VtValue(ReadPodArray<T>(c, rep));
        });
        if (!known) throw CrateError("a value of type " + std::to_string(type) + " has no array form");
        return value;
    }

    VtValue EmptyArray(unsigned type) const {
        if (type == kString) return VtValue(VtStringArray());
        if (type == kToken) return VtValue(VtTokenArray());
        if (type == kAssetPath) return VtValue(VtArray<SdfAssetPath>());
        return VtValue();
    }

    // The element count before an array's data; `elementBytes` bounds it by
    // what is left of the file (0: checked by the caller).
    std::uint64_t ReadArrayCount(CrateCursor& c, std::uint64_t elementBytes) const {
        // Before 0.5.0 a rank stands in front of the count. It is skipped, and the count was 32
        // bits wide until 0.7.0.
        if (_version < CrateVersion(0, 5, 0)) c.Read<std::uint32_t>("array rank");
        const std::uint64_t count = _version < CrateVersion(0, 7, 0) ? c.Read<std::uint32_t>("array count")
                                                                     : c.Read<std::uint64_t>("array count");
        if (count > kCrateMaxArrayElements)
            throw CrateError("an array of " + std::to_string(count) + " elements at offset " +
                             std::to_string(c.FileOffset()) + " is longer than " +
                             std::to_string(kCrateMaxArrayElements) + " elements");
        // Held against the remaining bytes by division, so the product cannot overflow.
        if (elementBytes != 0 && count > c.Remaining() / elementBytes)
            throw CrateError("an array of " + std::to_string(count) + " elements at offset " +
                             std::to_string(c.FileOffset()) + " runs past the end");
        return count;
    }

    template <class T>
    VtArray<T> ReadPodArray(CrateCursor& c, CrateRep rep) {
        constexpr bool isInt = std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
                               std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>;
        constexpr bool isReal = std::is_same_v<T, GfHalf> || std::is_same_v<T, float> || std::is_same_v<T, double>;
        // The flag counts for integers from 0.5.0 and for halves, floats and doubles from 0.6.0.
        // For other types and older files the elements are read as plain data, whatever the flag
        // says.
        const bool compressed = rep.IsCompressed() && ((isInt && _version >= CrateVersion(0, 5, 0)) ||
                                                       (isReal && _version >= CrateVersion(0, 6, 0)));
        // A compressed array can take far fewer bytes than its elements would, so the count is not
        // compared with them here.
        const std::uint64_t count = ReadArrayCount(c, compressed ? 0 : CratePod<T>::kSize);
        Charge(count, sizeof(T));
        // Short arrays are never compressed, whatever the flag says.
        if (!compressed || count < 16) {
            // Needed for short arrays that have the compressed flag, whose count has not yet been
            // held against the remaining bytes.
            if (count > c.Remaining() / CratePod<T>::kSize)
                throw CrateError("an array of " + std::to_string(count) + " elements runs past the end");
            VtArray<T> out(count);
            T* elements = out.data();
            for (std::uint64_t i = 0; i < count; ++i) elements[i] = CratePod<T>::Read(c);
            return out;
        }
        if constexpr (isInt) {
            VtArray<T> out;
            // Sized in the callback, once the block has been read and found able to hold that many
            // integers.
            CrateReadCompressedInts<T>(c, count, [&out](std::uint64_t n) {
                out.resize(n);
                return out.data();
            });
            return out;
        } else if constexpr (isReal) {
            // Compressed reals come in two forms, told apart by this byte: 'i' for values kept as
            // 32-bit integers and 't' for a table of values with an index for each element.
            const auto code = c.Read<std::uint8_t>("array code");
            VtArray<T> out;
            if (code == 'i') {
                std::vector<std::int32_t> ints;
                CrateReadCompressedInts<std::int32_t>(c, count, [&ints](std::uint64_t n) {
                    ints.resize(n);
                    return ints.data();
                });
                out.resize(count);
                T* elements = out.data();
                for (std::uint64_t i = 0; i < count; ++i) elements[i] = static_cast<T>(static_cast<float>(ints[i]));
            } else if (code == 't') {
                const auto tableSize = c.Read<std::uint32_t>("lookup table size");
                // A table longer than the array is refused, so its memory stays within what was
                // charged for the elements.
                if (tableSize > count || tableSize > c.Remaining() / CratePod<T>::kSize)
                    throw CrateError("an array's lookup table is larger than it");
                std::vector<T> table(tableSize);
                for (T& entry : table) entry = CratePod<T>::Read(c);
                const std::vector<std::uint32_t> indexes = ReadIndexes(c, count);
                out.resize(count);
                T* elements = out.data();
                for (std::uint64_t i = 0; i < count; ++i) {
                    // With a table of 0.5 and 2, indexes that begin 0, 1, 1 give 0.5, 2, 2.
                    // Indexes come from the file, so each is tested before use.
                    const std::uint32_t index = indexes[i];
                    if (index >= tableSize) throw CrateError("an array's lookup index is outside its table");
                    elements[i] = table[index];
                }
            } else {
                throw CrateError("an array has the unknown code " + std::to_string(code));
            }
            return out;
        } else {
            // Not reached: for types that are neither integer nor real `compressed` is false, and
            // the plain branch has returned. The compiler still needs a value here.
            return {};
        }
    }

    struct CrateField {
        std::uint32_t token;
        std::uint64_t rep;
    };

    std::string_view _file;
    const std::uint64_t _budget;
    // Grows with every charge and stays at or below `_budget`, which ChargeBytes relies on.
    std::uint64_t _decoded = 0;
    std::uint32_t _version = 0;
    std::map<std::string, CrateSection> _sections;
    std::vector<TfToken> _tokens;
    std::vector<std::uint32_t> _strings;
    std::vector<CrateField> _fields;
    // All sets in one list, separated by kCrateNoIndex.
    std::vector<std::uint32_t> _fieldSets;
    std::vector<SdfPath> _paths;
    // Tells a slot that was given the empty path, as relationship targets are, from one that no
    // item has named.
    std::vector<bool> _filled;
    std::vector<CrateSpec> _specs;
    // Keys of the stored values being decoded at this moment, from the outermost to the innermost.
    std::unordered_set<std::uint64_t> _unpacking;
    struct CrateDecodedValue {
        VtValue value;
        std::uint64_t bytes;  // what decoding it counted against the budget
    };
    // Keyed like `_unpacking` and kept for the reader's lifetime, so a value named by many fields
    // is decoded once.
    std::unordered_map<std::uint64_t, CrateDecodedValue> _values;
};

}  // namespace

bool ReadCrateLayer(std::string_view bytes, const std::string& displayName, SdfData& data, std::string* error) {
    // Filled in place of `data`, which is replaced when the whole file has been read; after a
    // failure the caller's layer is as it was.
    SdfData scratch;
    try {
        CrateReader(bytes).Read(scratch);
    } catch (const CrateError& e) {
        if (error) *error = displayName + ": " + e.what();
        return false;
    } catch (const std::bad_alloc&) {
        if (error) *error = displayName + ": not enough memory to read the file";
        return false;
    }
    data = std::move(scratch);
    return true;
}

}  // namespace pellorn::usd
