/*
 * Converts attributes between the RIAttribute classes and OpenEXR headers, in both directions. For
 * writing, writeAttributeList() picks the C++ number type from the data type, and
 * addTypedAttribute() then branches on scalar, vector or matrix. For reading, createRIAttribute()
 * goes by OpenEXR's type name and builds the matching object. The stored class must agree with the
 * kind, size and data type an attribute reports, because the writing side casts on the strength of
 * them.
 */
#include "kutils/klimg/ri_attribute.h"

#include <Iex.h>
#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFloatVectorAttribute.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfStringVectorAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>

#include <cstring>
#include <string>

using KUtils::ErrorCode;

// Replaces the current content with clones. `other` must be a different list, since this one is
// emptied first.
void RIAttributeList::copyFrom(const RIAttributeList& other) {
  clear();
  for (const auto& a : other.attributes_) add(a->clone());
}

namespace {

// N is the length of a vector but the side of a matrix, so a matrix of 9 numbers is read with N =
// 3.
template <class T, int N>
const T* valuesOf(const RIAttribute& a, int32_t type) {
  if (type == kRIVector) return static_cast<const RIVectorAttribute<T, N>&>(a).values;
  return static_cast<const RIMatrixAttribute<T, N>&>(a).values;
}

// The attribute's numbers as the class that carries them, by kind and size.
template <class T>
bool numbers(const RIAttribute& a, T* out) {
  // Only the listed pairs of kind and size have a class to cast to. Any other pair leaves `v`
  // null, and the function returns false without touching `out`.
  const int32_t type = a.getType();
  const int32_t n = a.getSize();
  const T* v = nullptr;
  if (type == kRIVector && n == 2) v = valuesOf<T, 2>(a, type);
  if (type == kRIVector && n == 3) v = valuesOf<T, 3>(a, type);
  if (type == kRIVector && n == 4) v = valuesOf<T, 4>(a, type);
  if (type == kRIMatrix && n == 9) v = valuesOf<T, 3>(a, type);
  if (type == kRIMatrix && n == 16) v = valuesOf<T, 4>(a, type);
  if (!v) return false;
  // `out` needs room for n values: up to 4 for a vector and 16 for a matrix.
  std::copy(v, v + n, out);
  return true;
}

}  // namespace

// Writes a vector of 2 to 4 numbers through the header call that fits T.
template <class T>
ErrorCode addVectorAttribute(ExrHeaderWrapper& header, const RIAttribute& attribute) {
  const int32_t n = attribute.getSize();
  T v[4];
  // The range is tested before numbers() runs, so a larger attribute can never be copied into the
  // four-element array.
  if ((n < 2 || n > 4) || !numbers<T>(attribute, v)) {
    return ErrorCode("addVectorAttribute", -1, "Unsupported vector attribute size (%d)", n);
  }
  if constexpr (std::is_same_v<T, int32_t>) {
    header.addInts(attribute.name.ptr() ? attribute.name.ptr() : "", n, v);
  } else if constexpr (std::is_same_v<T, float>) {
    header.addFloats(attribute.name.ptr() ? attribute.name.ptr() : "", n, v);
  } else {
    header.addDoubles(attribute.name.ptr() ? attribute.name.ptr() : "", n, v);
  }
  return {};
}

// Writes a 3x3 or 4x4 matrix, recognised by its 9 or 16 numbers. A refusal by the header wrapper
// is returned as an error.
template <class T>
ErrorCode addMatrixAttribute(ExrHeaderWrapper& header, const RIAttribute& attribute) {
  const int32_t n = attribute.getSize();
  const char* name = attribute.name.ptr() ? attribute.name.ptr() : "";
  if (n != 9 && n != 16) return ErrorCode("addMatrixAttribute", -1, "Unsupported matrix attribute size (%d)", n);
  T v[16];
  if (!numbers<T>(attribute, v)) return ErrorCode("addMatrixAttribute", -1, "Unsupported matrix attribute size (%d)", n);
  // Integer matrices are widened to double by the header wrapper.
  bool ok;
  if constexpr (std::is_same_v<T, int32_t>) {
    ok = header.addInts(name, n, v);
  } else if constexpr (std::is_same_v<T, float>) {
    ok = header.addFloats(name, n, v);
  } else {
    ok = header.addDoubles(name, n, v);
  }
  return ok ? ErrorCode{} : ErrorCode("addMatrixAttribute", -1, "Error writing matrix attribute");
}

// Writes a number attribute whose data type is T. The caller must have matched T to getDataType(),
// because the casts here are not checked.
template <class T>
ErrorCode addTypedAttribute(ExrHeaderWrapper& header, const RIAttribute& attribute) {
  const int32_t type = attribute.getType();
  const char* name = attribute.name.ptr() ? attribute.name.ptr() : "";
  if (type == kRIScalar) {
    const T value = static_cast<const RIScalarAttribute<T>&>(attribute).value;
    // Exactly one of these branches is compiled in for each T.
    if constexpr (std::is_same_v<T, int32_t>) header.addInt(name, value);
    if constexpr (std::is_same_v<T, float>) header.addFloat(name, value);
    if constexpr (std::is_same_v<T, double>) header.addDouble(name, value);
    return {};
  }
  if (type == kRIVector) return addVectorAttribute<T>(header, attribute);
  if (type == kRIMatrix) return addMatrixAttribute<T>(header, attribute);
  return ErrorCode("addTypedAttribute", -1, "Invalid attibute type (%d)", type);
}

// The template's body is in a source file, so the three number types are instantiated here for
// users in other files.
template ErrorCode addTypedAttribute<int32_t>(ExrHeaderWrapper&, const RIAttribute&);
template ErrorCode addTypedAttribute<float>(ExrHeaderWrapper&, const RIAttribute&);
template ErrorCode addTypedAttribute<double>(ExrHeaderWrapper&, const RIAttribute&);

// Adds the list's attributes to the header in order and stops at the first failure; attributes
// added before it stay in the header. Null entries are skipped, and a missing name or text is
// written as an empty string.
ErrorCode writeAttributeList(ExrHeaderWrapper& header, const RIAttributeList& list, const char* where) {
  for (int32_t i = 0; i < list.getCount(); ++i) {
    const RIAttribute* a = list.get(i);
    if (!a) continue;
    const char* name = a->name.ptr() ? a->name.ptr() : "";
    ErrorCode error;
    // Strings and arrays are handled by kind first, since addTypedAttribute() knows only scalars,
    // vectors and matrices.
    if (a->getType() == kRIString) {
      const KUtils::CharString& value = static_cast<const RIStringAttribute*>(a)->value;
      header.addString(name, value.ptr() ? value.ptr() : "");
    } else if (a->getType() == kRIArray) {
      if (a->getDataType() == kRIDataFloat) {
        const auto& values = static_cast<const RIArrayAttribute<float>*>(a)->values;
        header.header().insert(name, Imf::FloatVectorAttribute(values));
      } else if (a->getDataType() == kRIDataString) {
        std::vector<std::string> texts;
        for (const KUtils::CharString& s : static_cast<const RIArrayAttribute<KUtils::CharString>*>(a)->values) {
          texts.emplace_back(s.ptr() ? s.ptr() : "");
        }
        header.header().insert(name, Imf::StringVectorAttribute(texts));
      } else {
        error = ErrorCode(where, -1, "Invalid array attribute data type (%d)", a->getDataType());
      }
    } else if (a->getDataType() == kRIDataInt) {
      error = addTypedAttribute<int32_t>(header, *a);
    } else if (a->getDataType() == kRIDataFloat) {
      error = addTypedAttribute<float>(header, *a);
    } else if (a->getDataType() == kRIDataDouble) {
      error = addTypedAttribute<double>(header, *a);
    } else {
      error = ErrorCode(where, -1, "Invalid attribute data type (%d)", a->getDataType());
    }
    if (error) {
      // Adds the attribute's name to the error, as the inner messages give only a size or type
      // number.
      ErrorCode::addError(error, where, -1, "Error writing attribute %s", name);
      return error;
    }
  }
  return {};
}

namespace {

// Checked cast to the expected attribute class. The exception on a mismatch is caught in
// createRIAttribute(), which then returns null.
template <class A>
const A& typed(const Imf::Attribute& attribute) {
  const auto* t = dynamic_cast<const A*>(&attribute);
  if (!t) throw Iex::TypeExc("Unexpected attribute type.");
  return *t;
}

// `get` copies the named fields of an OpenEXR value into a plain array, and must fill exactly N
// entries.
template <class A, class T, int N, class Get>
RIAttribute* vector(const char* name, const Imf::Attribute& a, Get get) {
  T v[N];
  get(typed<A>(a).value(), v);
  return new RIVectorAttribute<T, N>(KUtils::CharString(name), v);
}

// Flattens the matrix row by row: in a 3x3 matrix, m[1][2] goes to v[5].
template <class A, class T, int N>
RIAttribute* matrix(const char* name, const Imf::Attribute& a) {
  const auto& m = typed<A>(a).value();
  T v[N * N];
  for (int r = 0; r < N; ++r) {
    for (int c = 0; c < N; ++c) v[r * N + c] = m[r][c];
  }
  return new RIMatrixAttribute<T, N>(KUtils::CharString(name), v);
}

}  // namespace

// Builds a new attribute object from a header attribute; the caller takes ownership. The type name
// selects the branch, and typed() then confirms the C++ class.
RIAttribute* createRIAttribute(const char* name, const Imf::Attribute& attribute) {
  const char* typeName = attribute.typeName();
  if (!typeName) return nullptr;
  const std::string type = typeName;
  const KUtils::CharString n(name);
  const auto xy = [](const auto& p, auto* v) { v[0] = p.x, v[1] = p.y; };
  const auto xyz = [](const auto& p, auto* v) { v[0] = p.x, v[1] = p.y, v[2] = p.z; };
  // A box has no class of its own here and becomes a vector of four, minimum first: (0, 0)-(1919,
  // 1079) gives 0, 0, 1919, 1079.
  const auto box = [](const auto& b, auto* v) { v[0] = b.min.x, v[1] = b.min.y, v[2] = b.max.x, v[3] = b.max.y; };
  try {
    if (type == "string") return new RIStringAttribute(n, KUtils::CharString(typed<Imf::StringAttribute>(attribute).value().c_str()));
    if (type == "int") return new RIScalarAttribute<int32_t>(n, typed<Imf::IntAttribute>(attribute).value());
    if (type == "float") return new RIScalarAttribute<float>(n, typed<Imf::FloatAttribute>(attribute).value());
    if (type == "double") return new RIScalarAttribute<double>(n, typed<Imf::DoubleAttribute>(attribute).value());
    if (type == "v2i") return vector<Imf::V2iAttribute, int32_t, 2>(name, attribute, xy);
    if (type == "v2f") return vector<Imf::V2fAttribute, float, 2>(name, attribute, xy);
    if (type == "v2d") return vector<Imf::V2dAttribute, double, 2>(name, attribute, xy);
    if (type == "v3i") return vector<Imf::V3iAttribute, int32_t, 3>(name, attribute, xyz);
    if (type == "v3f") return vector<Imf::V3fAttribute, float, 3>(name, attribute, xyz);
    if (type == "v3d") return vector<Imf::V3dAttribute, double, 3>(name, attribute, xyz);
    if (type == "box2i") return vector<Imf::Box2iAttribute, int32_t, 4>(name, attribute, box);
    if (type == "box2f") return vector<Imf::Box2fAttribute, float, 4>(name, attribute, box);
    if (type == "m33f") return matrix<Imf::M33fAttribute, float, 3>(name, attribute);
    if (type == "m33d") return matrix<Imf::M33dAttribute, double, 3>(name, attribute);
    if (type == "m44f") return matrix<Imf::M44fAttribute, float, 4>(name, attribute);
    if (type == "m44d") return matrix<Imf::M44dAttribute, double, 4>(name, attribute);
    if (type == "floatvector") {
      const auto& v = typed<Imf::FloatVectorAttribute>(attribute).value();
      return new RIArrayAttribute<float>(n, v.data(), static_cast<int32_t>(v.size()));
    }
    if (type == "stringvector") {
      auto* array = new RIArrayAttribute<KUtils::CharString>(n);
      for (const std::string& s : typed<Imf::StringVectorAttribute>(attribute).value()) {
        array->values.emplace_back(s.c_str());
      }
      return array;
    }
  } catch (const Iex::TypeExc&) {
  }
  // Reached for a type name that is not listed and for one whose class did not match, so callers
  // must expect null.
  return nullptr;
}
