#pragma once
// A value record of one of twenty kinds, in which plug-in libraries keep the
// constant parameter values of their static tables. Texts and tables are
// shared by reference with atomic counts, so values sharing a payload may be
// copied and released on different threads; one TaggedValue object is
// assigned by one thread at a time.

#include <array>
#include <cstdint>
#include <variant>

#include "kutils/strings/charstring.h"
#include "kutils/colour/color.h"
#include "kutils/storage/shared_array.h"
#include "kutils/maths/vector.h"

namespace KUtils {

class TaggedValue;

// A 3x3 float matrix and an offset of three doubles.
struct TaggedTransform {
  Matrix m;
  std::array<double, 3> offset{};
  friend bool operator==(const TaggedTransform&, const TaggedTransform&) = default;
};

// A text plus a second text slot (kind 12).
struct TaggedTextPair {
  CharString first;
  CharString second;
};

// A pointer-sized word plus a shared text (kinds 14 and 15).
struct TaggedWordText {
  uintptr_t word = 0;
  CharString text;
};

// A shared table of texts plus a shared text (kind 16).
struct TaggedTextTable {
  SharedArray<CharString> table;
  CharString text;
};

// An element of the 64-byte tables (kind 19).
struct TaggedBlock64 {
  uint8_t bytes[64];
};

class TaggedValue {
 public:
  enum Kind : int32_t {
    kEmpty = 0,
    kNumber = 1,
    kValueTable = 2,
    kDoubleVector = 3,
    kMatrix = 4,
    kColor = 5,
    kAColor = 6,
    kTransform = 7,
    kVectorTable = 8,
    kWordTable = 9,
    kVectorTable2 = 10,
    kWordTable2 = 11,
    kTextPair = 12,
    kPointer = 13,
    kPointerText = 14,
    kPointerText2 = 15,
    kTextTable = 16,
    kText = 17,
    kLongTable = 18,
    kBlockTable = 19,
  };

  TaggedValue() = default;
  TaggedValue(const TaggedValue& other) = default;
  // Takes references to the source's payload before releasing its own, so a
  // value may be assigned itself or a value that its own payload holds.
  TaggedValue& operator=(const TaggedValue& other);
  ~TaggedValue() = default;

  static TaggedValue number(double value);
  static TaggedValue doubleVector(const std::array<double, 3>& value);
  static TaggedValue matrix(const Matrix& value);
  static TaggedValue color(const Color& value);
  static TaggedValue acolor(const AColor& value);
  static TaggedValue transform(const TaggedTransform& value);
  // Kind 12: the first text shares `text`; the second slot is empty.
  static TaggedValue text(const CharString& text);
  // Kind 2: shares the table.
  static TaggedValue valueTable(const SharedArray<TaggedValue>& table);

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  // Drops what the payload references; the value becomes empty.
  void release() { payload_.emplace<kEmpty>(); }

  // Readers never fail: a kind they do not accept reads as zeros (no text).
  double getNumber() const;                // 1
  Color getColor() const;                  // 5, 6
  AColor getAColor() const;                // 6; 5 with alpha 1
  Vector getVector() const;                // 3, narrowed to floats
  Matrix getMatrix() const;                // 4, 7
  TaggedTransform getTransform() const;    // 7; 4 with offset (0, 0, 0)
  CharString getText() const;              // 12, 17: a new reference to the first text
  const SharedArray<TaggedValue>* getValueTable() const;  // 2, else null

 private:
  using Payload = std::variant<std::monostate, double, SharedArray<TaggedValue>, std::array<double, 3>, Matrix, Color,
                               AColor, TaggedTransform, SharedArray<Vector>, SharedArray<int32_t>, SharedArray<Vector>,
                               SharedArray<int32_t>, TaggedTextPair, uintptr_t, TaggedWordText, TaggedWordText,
                               TaggedTextTable, CharString, SharedArray<uint64_t>, SharedArray<TaggedBlock64>>;

  template <size_t K, class T>
  static TaggedValue make(const T& value) {
    TaggedValue v;
    v.payload_.emplace<K>(value);
    return v;
  }

  Payload payload_;
};

}  // namespace KUtils
