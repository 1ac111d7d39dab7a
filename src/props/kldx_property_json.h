#pragma once
// Readers of JSON numbers and number arrays used by the JSON form of property
// values. Array readers never read past the end of an array: a missing
// element counts as not a number.

#include <cstdint>

#include <rapidjson/fwd.h>

#include "kutils/colour/color.h"
#include "kutils/maths/vector.h"

namespace kldx {

// A boolean reads as 1 or 0, a number fitting a signed 32-bit integer as
// itself, one fitting only an unsigned 32-bit integer as that value taken as
// signed, a floating number truncated toward zero (saturated to the int
// range); anything else gives `fallback`.
int32_t jsonToInt(const rapidjson::Value& json, int32_t fallback);
// A boolean reads as 1 or 0, a signed 32-bit integer or a floating number as
// itself; anything else gives `fallback`.
float jsonToFloat(const rapidjson::Value& json, float fallback);
double jsonToDouble(const rapidjson::Value& json, double fallback);

// Elements 0-2, 0-3 and i to i + 2 of an array, each read as a float; an
// element that is not a boolean, a signed 32-bit integer or a floating number
// (or lies past the end) reads as 0.
KUtils::Vector jsonToVector(const rapidjson::Value& array);
KUtils::AColor jsonToAColor(const rapidjson::Value& array);
KUtils::Vector jsonToVectorAt(const rapidjson::Value& array, int first);

// Appends the three components as JSON doubles.
void vectorToJson(rapidjson::Value& array, rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator,
                  const KUtils::Vector& v);

}  // namespace kldx
