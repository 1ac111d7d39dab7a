/*
 * Copying, moving, comparing and freeing of the tagged value. The tag decides which union member
 * is live, so each operation either switches on it or sets it together with the payload. Matrix,
 * Transform and String payloads are heap blocks with a single owner: releaseHeap frees them,
 * resetType allocates them, and the copying setters go through resetType so that a block of the
 * right type exists before it is assigned.
 */
#include "props/kldx_variant.h"

#include <cstring>

namespace kldx {

namespace {

bool vectorsEqual(const KUtils::Vector& a, const KUtils::Vector& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool matricesEqual(const KUtils::Matrix& a, const KUtils::Matrix& b) {
  return vectorsEqual(a.c0, b.c0) && vectorsEqual(a.c1, b.c1) && vectorsEqual(a.c2, b.c2);
}

bool stringsEqual(const KUtils::CharString& a, const KUtils::CharString& b) {
  const char* ta = a.ptr();
  const char* tb = b.ptr();
  // Equal pointers cover a text block shared by two strings as well as two strings without text. A
  // string without text therefore differs from an empty one that has a block.
  if (ta == tb) return true;
  if (ta == nullptr || tb == nullptr) return false;
  return std::strcmp(ta, tb) == 0;
}

}  // namespace

Variant::Variant(bool value) noexcept : type_(Type::Bool) { payload_.boolean = value; }

Variant::Variant(int32_t value) noexcept : type_(Type::Int) { payload_.integer = value; }

Variant::Variant(const KUtils::CharString& value) { setString(value); }

// The member initialisers have already set the tag to None, so the assignment finds no old payload
// to free.
Variant::Variant(const Variant& other) { *this = other; }

Variant::Variant(Variant&& other) noexcept : type_(other.type_), payload_(other.payload_) {
  // The heap pointer now has two holders. Clearing the source's tag leaves one owner, and the
  // source's destructor then frees nothing.
  other.type_ = Type::None;
}

Variant::~Variant() { releaseHeap(); }

Variant& Variant::operator=(Variant&& other) noexcept {
  // Without this test a self-move would delete the block and then take over the dangling pointer.
  if (this != &other) {
    releaseHeap();
    type_ = other.type_;
    payload_ = other.payload_;
    other.type_ = Type::None;
  }
  return *this;
}

Variant& Variant::operator=(const Variant& other) {
  if (this == &other) return *this;
  // For equal tags the existing heap block stays and is overwritten; for another tag a fresh block
  // is ready for the deep copies below.
  resetType(other.type_);
  switch (type_) {
    case Type::None: break;
    case Type::Bool: payload_.boolean = other.payload_.boolean; break;
    case Type::Int: payload_.integer = other.payload_.integer; break;
    case Type::Float: payload_.single = other.payload_.single; break;
    case Type::Double: payload_.dbl = other.payload_.dbl; break;
    case Type::Color: payload_.color = other.payload_.color; break;
    case Type::AColor: payload_.acolor = other.payload_.acolor; break;
    case Type::Vector: payload_.vector = other.payload_.vector; break;
    case Type::Date: payload_.date = other.payload_.date; break;
    case Type::Time: payload_.time = other.payload_.time; break;
    case Type::GeoCoords: payload_.geo = other.payload_.geo; break;
    case Type::Matrix: *payload_.matrix = *other.payload_.matrix; break;
    case Type::Transform: *payload_.transform = *other.payload_.transform; break;
    case Type::String: *payload_.string = *other.payload_.string; break;
  }
  return *this;
}

void Variant::releaseHeap() noexcept {
  switch (type_) {
    case Type::Matrix: delete payload_.matrix; break;
    case Type::Transform: delete payload_.transform; break;
    case Type::String: delete payload_.string; break;
    default: break;
  }
  // Clearing the tag makes a second call harmless and leaves a valid empty variant if an
  // allocation in resetType throws afterwards.
  type_ = Type::None;
}

void Variant::resetType(Type t) {
  if (t == type_) return;
  releaseHeap();
  switch (t) {
    case Type::Matrix: payload_.matrix = new KUtils::Matrix; break;
    case Type::Transform: payload_.transform = new KUtils::Transform; break;
    case Type::String: payload_.string = new KUtils::CharString; break;
    default: break;
  }
  // The tag is set only after the allocation has succeeded, so it never announces a block that
  // does not exist.
  type_ = t;
}

void Variant::setFloat(float value) {
  releaseHeap();
  type_ = Type::Float;
  payload_.single = value;
}

void Variant::setMatrix(const KUtils::Matrix& value) {
  resetType(Type::Matrix);
  *payload_.matrix = value;
}

void Variant::setTransform(const KUtils::Transform& value) {
  resetType(Type::Transform);
  *payload_.transform = value;
}

void Variant::setString(const KUtils::CharString& value) {
  resetType(Type::String);
  *payload_.string = value;
}

bool Variant::operator==(const Variant& other) const {
  if (type_ != other.type_) return false;
  const Payload& a = payload_;
  const Payload& b = other.payload_;
  switch (type_) {
    // Two empty variants are unequal, and an empty variant is unequal even to itself.
    case Type::None: return false;
    case Type::Bool: return a.boolean == b.boolean;
    case Type::Int: return a.integer == b.integer;
    case Type::Float: return a.single == b.single;
    case Type::Double: return a.dbl == b.dbl;
    case Type::Color: return a.color.r == b.color.r && a.color.g == b.color.g && a.color.b == b.color.b;
    case Type::AColor:
      return a.acolor.color.r == b.acolor.color.r && a.acolor.color.g == b.acolor.color.g &&
             a.acolor.color.b == b.acolor.color.b && a.acolor.alpha == b.acolor.alpha;
    case Type::Vector: return vectorsEqual(a.vector, b.vector);
    case Type::Date:
      return a.date.day == b.date.day && a.date.month == b.date.month && a.date.year == b.date.year;
    case Type::Time:
      return a.time.hours == b.time.hours && a.time.minutes == b.time.minutes &&
             a.time.seconds == b.time.seconds;
    case Type::GeoCoords: return a.geo.first == b.geo.first && a.geo.second == b.geo.second;
    // Heap payloads are compared by content; the block addresses of two variants always differ.
    case Type::Matrix: return matricesEqual(*a.matrix, *b.matrix);
    case Type::Transform:
      return matricesEqual(a.transform->m, b.transform->m) &&
             vectorsEqual(a.transform->offset, b.transform->offset);
    case Type::String: return stringsEqual(*a.string, *b.string);
  }
  return false;
}

}  // namespace kldx
