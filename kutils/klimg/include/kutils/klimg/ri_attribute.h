#pragma once
// Named, typed image metadata in a form neutral to the file format: strings,
// scalars, arrays of floats or texts, vectors (a 4-component vector is a 2D
// box: min.x, min.y, max.x, max.y) and row-major matrices; plus their export
// into and import from OpenEXR headers.

#include <OpenEXR/ImfAttribute.h>
#include <OpenEXR/ImfHeader.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/klimg/exr_header_wrapper.h"

enum RIAttrType : int32_t { kRIString = 0, kRIScalar = 1, kRIArray = 2, kRIVector = 3, kRIMatrix = 4 };
enum RIDataType : int32_t { kRIDataString = 0, kRIDataInt = 1, kRIDataFloat = 2, kRIDataDouble = 3 };

class RIAttribute {
 public:
  explicit RIAttribute(KUtils::CharString attributeName) : name(std::move(attributeName)) {}
  virtual ~RIAttribute() = default;
  virtual int32_t getType() const = 0;
  virtual int32_t getDataType() const = 0;
  virtual int32_t getSize() const { return 1; }
  // A copy of the values; the name (and texts) are shared.
  virtual RIAttribute* clone() const = 0;

  KUtils::CharString name;
};

template <class T>
constexpr int32_t riDataType() {
  if constexpr (std::is_same_v<T, int32_t>) return kRIDataInt;
  if constexpr (std::is_same_v<T, float>) return kRIDataFloat;
  if constexpr (std::is_same_v<T, double>) return kRIDataDouble;
  return kRIDataString;
}

class RIStringAttribute : public RIAttribute {
 public:
  RIStringAttribute(KUtils::CharString n, KUtils::CharString v) : RIAttribute(std::move(n)), value(std::move(v)) {}
  int32_t getType() const override { return kRIString; }
  int32_t getDataType() const override { return kRIDataString; }
  RIAttribute* clone() const override { return new RIStringAttribute(name, value); }
  KUtils::CharString value;
};

template <class T>
class RIScalarAttribute : public RIAttribute {
 public:
  RIScalarAttribute(KUtils::CharString n, T v) : RIAttribute(std::move(n)), value(v) {}
  int32_t getType() const override { return kRIScalar; }
  int32_t getDataType() const override { return riDataType<T>(); }
  RIAttribute* clone() const override { return new RIScalarAttribute(name, value); }
  T value;
};

// Floats or texts, each a copy (texts shared).
template <class T>
class RIArrayAttribute : public RIAttribute {
 public:
  explicit RIArrayAttribute(KUtils::CharString n) : RIAttribute(std::move(n)) {}
  RIArrayAttribute(KUtils::CharString n, const T* v, int32_t count) : RIAttribute(std::move(n)), values(v, v + count) {}
  int32_t getType() const override { return kRIArray; }
  int32_t getDataType() const override { return riDataType<T>(); }
  int32_t getSize() const override { return static_cast<int32_t>(values.size()); }
  RIAttribute* clone() const override {
    auto* copy = new RIArrayAttribute(name);
    copy->values = values;
    return copy;
  }
  std::vector<T> values;
};

template <class T, int N>
class RIVectorAttribute : public RIAttribute {
 public:
  RIVectorAttribute(KUtils::CharString n, const T* v) : RIAttribute(std::move(n)) { std::copy(v, v + N, values); }
  int32_t getType() const override { return kRIVector; }
  int32_t getDataType() const override { return riDataType<T>(); }
  int32_t getSize() const override { return N; }
  RIAttribute* clone() const override { return new RIVectorAttribute(name, values); }
  T values[N];
};

template <class T, int N>
class RIMatrixAttribute : public RIAttribute {
 public:
  RIMatrixAttribute(KUtils::CharString n, const T* v) : RIAttribute(std::move(n)) { std::copy(v, v + N * N, values); }
  int32_t getType() const override { return kRIMatrix; }
  int32_t getDataType() const override { return riDataType<T>(); }
  int32_t getSize() const override { return N * N; }
  RIAttribute* clone() const override { return new RIMatrixAttribute(name, values); }
  T values[N * N];
};

// Owns its attributes; names may repeat, order is the order of adding.
class RIAttributeList {
 public:
  RIAttributeList() = default;
  RIAttributeList(const RIAttributeList&) = delete;
  RIAttributeList& operator=(const RIAttributeList&) = delete;
  virtual ~RIAttributeList() = default;

  void add(RIAttribute* attribute) { attributes_.emplace_back(attribute); }
  int32_t getCount() const { return static_cast<int32_t>(attributes_.size()); }
  const RIAttribute* get(int32_t index) const { return attributes_[static_cast<size_t>(index)].get(); }
  void clear() { attributes_.clear(); }
  // Clones of the other list's attributes, in order.
  void copyFrom(const RIAttributeList& other);

 private:
  std::vector<std::unique_ptr<RIAttribute>> attributes_;
};

// Scalars, vectors and matrices of element type T (int32_t, float, double).
template <class T>
KUtils::ErrorCode addTypedAttribute(ExrHeaderWrapper& header, const RIAttribute& attribute);
template <class T>
KUtils::ErrorCode addVectorAttribute(ExrHeaderWrapper& header, const RIAttribute& attribute);
template <class T>
KUtils::ErrorCode addMatrixAttribute(ExrHeaderWrapper& header, const RIAttribute& attribute);

// Every attribute of the list into the header, stopping at the first that
// fails ("Error writing attribute %s" in front of its error).
KUtils::ErrorCode writeAttributeList(ExrHeaderWrapper& header, const RIAttributeList& list, const char* where);

// The attribute for a header attribute of a known value type, or null.
RIAttribute* createRIAttribute(const char* name, const Imf::Attribute& attribute);
