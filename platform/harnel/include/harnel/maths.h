#pragma once
// Points, directions and the affine transform of the library. `AffineTm` is
// three rows of four floats (three linear components, then the translation)
// applied to column vectors.
#include <array>
#include <cmath>

namespace Harnel {

struct Dir {
  float x = 0, y = 0, z = 0;
  float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
  float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
  friend Dir operator+(Dir a, Dir b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Dir operator-(Dir a, Dir b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Dir operator*(Dir a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend bool operator==(Dir a, Dir b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};
using Pos = Dir;

struct Vector2 {
  float x = 0, y = 0;
  float operator[](int i) const { return i == 0 ? x : y; }
  float& operator[](int i) { return i == 0 ? x : y; }
  friend bool operator==(Vector2 a, Vector2 b) { return a.x == b.x && a.y == b.y; }
};

inline float dot(Dir a, Dir b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Dir cross(Dir a, Dir b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

inline void sincos(float angle, float& s, float& c) {
  s = std::sin(angle);
  c = std::cos(angle);
}

struct AffineTm {
  std::array<std::array<float, 4>, 3> rows{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

  static AffineTm identity() { return {}; }
  static AffineTm translation(Dir t);

  Dir translationPart() const { return {rows[0][3], rows[1][3], rows[2][3]}; }
  // The linear part's column `i`: the image of axis i.
  Dir column(int i) const { return {rows[0][i], rows[1][i], rows[2][i]}; }
  Pos transformPoint(Pos p) const;
  Dir transformDir(Dir d) const;
  // this * other: `other` applies first.
  AffineTm operator*(const AffineTm& other) const;
  // The inverse; a singular linear part gives a zero linear part.
  AffineTm inverse() const;
};

}  // namespace Harnel
