#pragma once
// The value type of declared properties: a type tag and a payload of up to
// sixteen bytes. Small values live inline; matrices, transforms and strings
// live in a heap block that the variant owns (a string's text block itself is
// shared by reference count).

#include <cstdint>
#include <utility>

#include "kutils/strings/charstring.h"
#include "kutils/colour/color.h"
#include "kutils/maths/vector.h"

namespace kldx {

struct Date {
  int32_t day = 0;
  int32_t month = 0;
  int32_t year = 0;
};

struct Time {
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
};

// Geographic coordinates in the order the location widget delivers them.
struct GeoCoords {
  float first = 0.0f;
  float second = 0.0f;
};

class Variant {
 public:
  // The numbers are part of the format: code and stored data switch on them.
  enum class Type : int32_t {
    None = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    Double = 4,
    Color = 5,
    AColor = 6,
    Vector = 7,
    Date = 8,
    Time = 9,
    GeoCoords = 10,
    Matrix = 11,
    Transform = 12,
    String = 13,
  };

  Variant() noexcept = default;
  explicit Variant(bool value) noexcept;
  explicit Variant(int32_t value) noexcept;
  explicit Variant(const KUtils::CharString& value);
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  Type type() const noexcept { return type_; }

  // Switches to type `t`. The same type keeps the payload; another type
  // releases the old heap payload and gives matrices, transforms and strings
  // a fresh block (a string starts without text). Inline payloads are left
  // for the caller to write through the accessors below.
  void resetType(Type t);

  void setFloat(float value);
  void setMatrix(const KUtils::Matrix& value);
  void setTransform(const KUtils::Transform& value);
  void setString(const KUtils::CharString& value);

  // Equal when the tags match and the payloads compare equal; `None` never
  // equals anything, and floats compare as numbers (NaN unequal, +0 == -0).
  bool operator==(const Variant& other) const;

  // Payload access. Each accessor requires the matching tag; the writable
  // forms of the inline types write the payload of a variant whose tag was
  // set with resetType.
  bool asBool() const { return payload_.boolean; }
  bool& asBool() { return payload_.boolean; }
  int32_t asInt() const { return payload_.integer; }
  int32_t& asInt() { return payload_.integer; }
  float asFloat() const { return payload_.single; }
  float& asFloat() { return payload_.single; }
  double asDouble() const { return payload_.dbl; }
  double& asDouble() { return payload_.dbl; }
  const KUtils::Color& asColor() const { return payload_.color; }
  KUtils::Color& asColor() { return payload_.color; }
  const KUtils::AColor& asAColor() const { return payload_.acolor; }
  KUtils::AColor& asAColor() { return payload_.acolor; }
  const KUtils::Vector& asVector() const { return payload_.vector; }
  KUtils::Vector& asVector() { return payload_.vector; }
  const Date& asDate() const { return payload_.date; }
  Date& asDate() { return payload_.date; }
  const Time& asTime() const { return payload_.time; }
  Time& asTime() { return payload_.time; }
  const GeoCoords& asGeoCoords() const { return payload_.geo; }
  GeoCoords& asGeoCoords() { return payload_.geo; }
  const KUtils::Matrix& asMatrix() const { return *payload_.matrix; }
  const KUtils::Transform& asTransform() const { return *payload_.transform; }
  const KUtils::CharString& asString() const { return *payload_.string; }

 private:
  union Payload {
    unsigned char raw[16];
    bool boolean;
    int32_t integer;
    float single;
    double dbl;
    KUtils::Color color;
    KUtils::AColor acolor;
    KUtils::Vector vector;
    Date date;
    Time time;
    GeoCoords geo;
    KUtils::Matrix* matrix;
    KUtils::Transform* transform;
    KUtils::CharString* string;
  };
  static_assert(sizeof(Payload) == 16);

  void releaseHeap() noexcept;

  Type type_ = Type::None;
  Payload payload_{};
};

// A value range: `first` is the minimum, `second` the maximum.
struct VariantPair {
  VariantPair() = default;
  VariantPair(Variant a, Variant b) noexcept : first(std::move(a)), second(std::move(b)) {}

  Variant first;
  Variant second;
};

}  // namespace kldx
