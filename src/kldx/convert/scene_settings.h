#pragma once
// The rules by which a scene's settings plug-ins are read: which host
// application exported the scene, how many frames make one scene time unit,
// which way is up, and the dotted version texts. The scene's readers apply
// them to the first plug-in of each settings type.

#include <array>
#include <cstdint>
#include <optional>

#include "kutils/maths/vector.h"

namespace kldx {

// 0 unknown, 1 "3ds Max", 2 "Maya", 3 "Modo", 4 "Sketchup Pro" or "Sketchup",
// 5 "Rhinoceros", 6 "Revit", 7 "Cinema 4D", 8 "Houdini", 9 "Blender",
// 10 "Unreal"; letter case does not matter.
int32_t classifyHostKind(const char* host);

// `framesScale` when its size is at least 1e-6, else 1 / `secondsScale` when
// that exceeds 1e-6, else 24.
double framesPerUnit(float framesScale, float secondsScale);

enum class UpAxis { Z, Y, Unrecognized };
// Z for (0, 0, 1) and Y for (0, 1, 0), in the sense of sameDirection.
UpAxis classifyUpDirection(const KUtils::Vector& direction);

// The three numbers of "a.b.c" (atoi of each part); nothing unless the text
// has exactly three parts.
std::optional<std::array<int32_t, 3>> parseVersionTriple(const char* text);

}  // namespace kldx
