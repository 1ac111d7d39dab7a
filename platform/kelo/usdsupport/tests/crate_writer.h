#pragma once
// Writes small crate (binary) layers of one mesh prim, value word by value
// word, so that tests can craft the words and the data they name: a 0.8.0
// file with compressed sections, the data appended after the header.
#include <lz4.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace crate_test {

inline constexpr unsigned kCrateInt = 3, kCrateDouble = 9, kCrateToken = 11, kCrateSpecifier = 42,
                          kCrateFloat3 = 24, kCrateTimeSamples = 46;

// A value word: type, flags and payload.
constexpr std::uint64_t CrateWord(unsigned type, std::uint64_t payload, bool array = false, bool compressed = false,
                                  bool inlined = false) {
  return (std::uint64_t{array} << 63) | (std::uint64_t{inlined} << 62) | (std::uint64_t{compressed} << 61) |
         (std::uint64_t{type} << 48) | payload;
}

class CrateWriter {
 public:
  // A prim </name> of `typeName`, defined.
  CrateWriter(const std::string& name, const std::string& typeName) {
    Token("");
    _primToken = Token(name);
    _primFields.push_back({Token("specifier"), CrateWord(kCrateSpecifier, 0, false, false, true)});
    _primFields.push_back({Token("typeName"), CrateWord(kCrateToken, Token(typeName), false, false, true)});
  }

  std::uint32_t Token(const std::string& text) {
    const auto [it, added] = _tokens.emplace(text, static_cast<std::uint32_t>(_tokens.size()));
    if (added) _tokenOrder.push_back(text);
    return it->second;
  }

  // Appends `bytes` to the data; the file offset they start at.
  std::uint64_t Data(const std::string& bytes) {
    const std::uint64_t at = kHeader + _data.size();
    _data += bytes;
    return at;
  }
  // An uncompressed array of `count` elements stored as `elements`.
  template <class T>
  std::uint64_t Array(std::uint64_t count, const std::vector<T>& elements) {
    return Data(Little(count) +
                std::string(reinterpret_cast<const char*>(elements.data()), elements.size() * sizeof(T)));
  }
  // A compressed double array of `count` zeros (stored as integers): a few
  // kilobytes for millions of elements.
  std::uint64_t CompressedZeros(std::uint64_t count) {
    std::string encoded = Little(std::int32_t{0}) + std::string((2 * count + 7) / 8, '\0');
    return Data(Little(count) + "i" + IntBlockOf(encoded));
  }

  // Time samples at `times`, each holding the inlined double 1.
  std::uint64_t TimeSamples(const std::vector<double>& times) {
    const std::uint64_t timesWord = CrateWord(kCrateDouble, Array<double>(times.size(), times), true);
    // The times' word follows its offset; the values' offset follows the word.
    std::string bytes = Little(std::int64_t{8}) + Little(timesWord) + Little(std::int64_t{8}) +
                        Little(std::uint64_t{times.size()});
    float one = 1.0f;
    std::uint32_t oneBits = 0;
    std::memcpy(&oneBits, &one, 4);
    for (std::size_t i = 0; i < times.size(); ++i) bytes += Little(CrateWord(kCrateDouble, oneBits, false, false, true));
    return Data(bytes);
  }

  // An attribute of the prim holding `word` in `field` (its default unless told).
  void Attribute(const std::string& name, const std::string& typeName, std::uint64_t word,
                 const std::string& field = "default") {
    _attributes.push_back({Token(name), {{Token("typeName"), CrateWord(kCrateToken, Token(typeName), false, false, true)},
                                         {Token(field), word}}});
  }

  // A triangle's points and faces.
  void Triangle() {
    Attribute("points", "point3f[]",
              CrateWord(kCrateFloat3, Array<float>(3, {-1, -1, 0, 1, -1, 0, 0, 1, 0}), true));
    Attribute("faceVertexCounts", "int[]", CrateWord(kCrateInt, Array<std::int32_t>(1, {3}), true));
    Attribute("faceVertexIndices", "int[]", CrateWord(kCrateInt, Array<std::int32_t>(3, {0, 1, 2}), true));
  }

  std::string Bytes() const {
    std::string file = "PXR-USDC";
    file += std::string("\0\x08\0\0\0\0\0\0", 8);
    file += std::string(72, '\0');
    file += _data;
    std::vector<std::pair<std::string, std::string>> sections;
    std::string blob;
    for (const std::string& token : _tokenOrder) blob += token + '\0';
    sections.emplace_back("TOKENS", Little(std::uint64_t{_tokenOrder.size()}) + Little(std::uint64_t{blob.size()}) +
                                        Sized(Chunk(blob)));
    sections.emplace_back("STRINGS", Little(std::uint64_t{0}));
    // Fields and field sets: the root's empty set, the prim's, each attribute's.
    std::vector<Field> fields;
    std::vector<std::uint32_t> sets{kEnd};
    std::vector<std::uint32_t> specSets{0};
    auto addSet = [&](const std::vector<Field>& own) {
      specSets.push_back(static_cast<std::uint32_t>(sets.size()));
      for (const Field& f : own) {
        sets.push_back(static_cast<std::uint32_t>(fields.size()));
        fields.push_back(f);
      }
      sets.push_back(kEnd);
    };
    addSet(_primFields);
    for (const Property& p : _attributes) addSet(p.fields);
    std::vector<std::uint32_t> names;
    std::string words;
    for (const Field& f : fields) {
      names.push_back(f.token);
      words += Little(f.word);
    }
    sections.emplace_back("FIELDS", Little(std::uint64_t{fields.size()}) + IntBlock(names) + Sized(Chunk(words)));
    sections.emplace_back("FIELDSETS", Little(std::uint64_t{sets.size()}) + IntBlock(sets));
    // Paths depth first: the root, the prim, its properties.
    std::vector<std::uint32_t> slots{0, 1}, elements{0, _primToken}, jumps;
    jumps = {static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(_attributes.empty() ? -2 : -1)};
    for (std::size_t i = 0; i < _attributes.size(); ++i) {
      slots.push_back(static_cast<std::uint32_t>(2 + i));
      elements.push_back(0u - _attributes[i].token);
      jumps.push_back(i + 1 == _attributes.size() ? static_cast<std::uint32_t>(-2) : 0u);
    }
    sections.emplace_back("PATHS", Little(std::uint64_t{slots.size()}) + Little(std::uint64_t{slots.size()}) +
                                       IntBlock(slots) + IntBlock(elements) + IntBlock(jumps));
    std::vector<std::uint32_t> types{7, 6};
    types.resize(slots.size(), 1);
    sections.emplace_back("SPECS", Little(std::uint64_t{slots.size()}) + IntBlock(slots) + IntBlock(specSets) +
                                       IntBlock(types));
    std::string toc = Little(std::uint64_t{sections.size()});
    for (const auto& [name, bytes] : sections) {
      std::string label = name;
      label.resize(16, '\0');
      toc += label + Little(std::int64_t(file.size())) + Little(std::int64_t(bytes.size()));
      file += bytes;
    }
    const std::int64_t tocAt = static_cast<std::int64_t>(file.size());
    file += toc;
    std::memcpy(file.data() + 16, &tocAt, 8);
    return file;
  }

 private:
  static constexpr std::uint64_t kHeader = 88;
  static constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

  struct Field {
    std::uint32_t token;
    std::uint64_t word;
  };
  struct Property {
    std::uint32_t token;
    std::vector<Field> fields;
  };

  template <class T>
  static std::string Little(T value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
  }
  // One LZ4 chunk, as the format's chunked buffers hold.
  static std::string Chunk(const std::string& bytes) {
    std::string out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(bytes.size()))), '\0');
    const int n = LZ4_compress_default(bytes.data(), out.data(), static_cast<int>(bytes.size()),
                                       static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    return std::string(1, '\0') + out;
  }
  static std::string Sized(const std::string& bytes) { return Little(std::uint64_t{bytes.size()}) + bytes; }
  // A compressed integer block of already coded integers.
  static std::string IntBlockOf(const std::string& encoded) { return Sized(Chunk(encoded)); }
  // A compressed integer block of u32 values: each a full-width difference.
  static std::string IntBlock(const std::vector<std::uint32_t>& values) {
    if (values.empty()) return Little(std::uint64_t{0});
    std::string encoded = Little(std::int32_t{0}) + std::string((2 * values.size() + 7) / 8, '\xFF');
    std::uint32_t previous = 0;
    for (const std::uint32_t v : values) {
      encoded += Little(v - previous);
      previous = v;
    }
    return IntBlockOf(encoded);
  }

  std::uint32_t _primToken = 0;
  std::map<std::string, std::uint32_t> _tokens;
  std::vector<std::string> _tokenOrder;
  std::vector<Field> _primFields;
  std::vector<Property> _attributes;
  std::string _data;
};

}  // namespace crate_test
