#include "kutils/plugin_api/tagged_value.h"

#include <utility>

namespace KUtils {

TaggedValue& TaggedValue::operator=(const TaggedValue& other) {
  // The copy holds new references to everything the source shares; only then
  // are the destination's old references dropped, which may free the source
  // when it lived in the destination's payload.
  Payload copy(other.payload_);
  payload_ = std::move(copy);
  return *this;
}

TaggedValue TaggedValue::number(double value) { return make<kNumber>(value); }
TaggedValue TaggedValue::doubleVector(const std::array<double, 3>& value) { return make<kDoubleVector>(value); }
TaggedValue TaggedValue::matrix(const Matrix& value) { return make<kMatrix>(value); }
TaggedValue TaggedValue::color(const Color& value) { return make<kColor>(value); }
TaggedValue TaggedValue::acolor(const AColor& value) { return make<kAColor>(value); }
TaggedValue TaggedValue::transform(const TaggedTransform& value) { return make<kTransform>(value); }
TaggedValue TaggedValue::text(const CharString& text) { return make<kTextPair>(TaggedTextPair{text, {}}); }
TaggedValue TaggedValue::valueTable(const SharedArray<TaggedValue>& table) { return make<kValueTable>(table); }

double TaggedValue::getNumber() const {
  const double* value = std::get_if<kNumber>(&payload_);
  return value ? *value : 0.0;
}

Color TaggedValue::getColor() const {
  if (const Color* value = std::get_if<kColor>(&payload_)) return *value;
  if (const AColor* value = std::get_if<kAColor>(&payload_)) return value->color;
  return {};
}

AColor TaggedValue::getAColor() const {
  if (const AColor* value = std::get_if<kAColor>(&payload_)) return *value;
  if (const Color* value = std::get_if<kColor>(&payload_)) return AColor{*value, 1.0f};
  return {};
}

Vector TaggedValue::getVector() const {
  const auto* value = std::get_if<kDoubleVector>(&payload_);
  if (!value) return {};
  return Vector{static_cast<float>((*value)[0]), static_cast<float>((*value)[1]), static_cast<float>((*value)[2])};
}

Matrix TaggedValue::getMatrix() const {
  if (const Matrix* value = std::get_if<kMatrix>(&payload_)) return *value;
  if (const TaggedTransform* value = std::get_if<kTransform>(&payload_)) return value->m;
  return {};
}

TaggedTransform TaggedValue::getTransform() const {
  if (const TaggedTransform* value = std::get_if<kTransform>(&payload_)) return *value;
  if (const Matrix* value = std::get_if<kMatrix>(&payload_)) return TaggedTransform{*value, {}};
  return {};
}

CharString TaggedValue::getText() const {
  if (const TaggedTextPair* value = std::get_if<kTextPair>(&payload_)) return value->first;
  if (const CharString* value = std::get_if<kText>(&payload_)) return *value;
  return {};
}

const SharedArray<TaggedValue>* TaggedValue::getValueTable() const { return std::get_if<kValueTable>(&payload_); }

}  // namespace KUtils
