/*
 * Turns the display state of a manipulator drag into a text panel, with a line per affected axis
 * and one for distance, angle or scale, appended as textured quads. startDrag fixes the mouse
 * offset and the start values; layoutText combines them with the anchor from computeAnchor to fill
 * text, lineColours and textOrigin. buildPanel measures that text and may move textOrigin to keep
 * the panel on screen, so buildGlyphs has to run after it. Both walk the text with the same glyph
 * table and advances, which keeps frame and letters in step.
 */
#include "kldx/gizmos/gizmo_readout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>

namespace kldx {

namespace {

// The value lines of a readout: X, Y, Z and the fourth (distance, angle
// or scale).
struct ReadoutLines {
  std::array<bool, 3> axes{};
  bool fourth = false;
};

constexpr ReadoutLines kAllReadoutLines{{true, true, true}, true};

// The axis, 0 to 2, indexes the array unchecked; callers subtract the first handle number of their
// group of three.
ReadoutLines readoutAxisLine(int32_t axis) {
  ReadoutLines l;
  l.axes[static_cast<size_t>(axis)] = true;
  return l;
}

// Plane handles in the order XY, XZ, YZ.
ReadoutLines readoutPlaneLines(int32_t plane) {
  ReadoutLines l;
  // Each plane hides the axis it does not contain: plane 0 (XY) gives {true, true, false}, so Z is
  // left out.
  l.axes = {plane != 2, plane != 1, plane != 0};
  l.fourth = true;
  return l;
}

// Starts from all four lines and narrows them by handle number, so a handle outside the ranges, or
// one whose switch is off, keeps all four. Handle 9 with showDeltas on leaves Y as the one axis
// line.
ReadoutLines readoutLinesFor(int32_t tool, int32_t handle, bool showDeltas, bool showDeltasAlways) {
  const bool scaleSwitched = showDeltas || showDeltasAlways;
  ReadoutLines lines = kAllReadoutLines;
  bool singleAxis = false;
  if (handle >= 1 && handle <= 3) {
    lines = readoutAxisLine(handle - 1);
    singleAxis = true;
  } else if (handle >= 4 && handle <= 6) {
    lines = readoutPlaneLines(handle - 4);
  } else if (handle >= 8 && handle <= 10 && showDeltas) {
    lines = readoutAxisLine(handle - 8);
    singleAxis = true;
  } else if (handle == 12) {
    lines.fourth = false;
  } else if (handle >= 13 && handle <= 15 && scaleSwitched) {
    lines = readoutAxisLine(handle - 13);
    singleAxis = true;
  } else if (handle >= 16 && handle <= 18 && scaleSwitched) {
    lines = readoutPlaneLines(handle - 16);
  }
  // Replaces the value set by readoutAxisLine: a single axis still gets the fourth line, except
  // when rotating, or when scaling with showDeltasAlways, where the axis line already prints the
  // ratio.
  if (singleAxis) lines.fourth = !(tool == kToolRotate || (tool == kToolScale && showDeltasAlways));
  return lines;
}

struct ReadoutUnit {
  double metres;
  const char* label;
};

constexpr std::array<ReadoutUnit, 8> kReadoutUnits{{{0.001, "mm"},
                                                     {0.01, "cm"},
                                                     {0.0254, "\""},
                                                     {0.1, "dm"},
                                                     {0.3048, "'"},
                                                     {1.0, "m"},
                                                     {1000.0, "km"},
                                                     {1609.344, "mi"}}};

// snprintf returns the length the full text would need, or a negative number on failure, so the
// count is clamped to the buffer; a failure gives an empty string.
std::string readoutNumber(float v) {
  std::array<char, 64> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), "%.2f", static_cast<double>(v));
  return {buffer.data(), static_cast<size_t>(std::clamp(n, 0, static_cast<int>(buffer.size()) - 1))};
}

// Advance widths of a glyph row, in row order.
constexpr std::array<int8_t, 26> kReadoutUpperAdvances{8, 7, 8, 8, 7, 7, 8, 8, 5, 6, 7, 6, 9,
                                                       8, 9, 7, 9, 8, 7, 7, 8, 7, 11, 7, 7, 7};
constexpr std::array<int8_t, 26> kReadoutLowerAdvances{7, 7, 6, 7, 7, 5, 7, 7, 3, 4, 7, 3, 9,
                                                       7, 7, 7, 7, 5, 6, 5, 7, 7, 9, 7, 7, 6};

struct ReadoutPunctuation {
  char c;
  int8_t advance;
  int8_t height;  // 0: the line height
};

// The order matters: buildGlyphTable adds up the widths to find each atlas column, so an inserted
// entry shifts those after it. The spacer's advance of 1 gives width 0, so it moves the pen by
// letterSpacing alone.
constexpr std::array<ReadoutPunctuation, 23> kReadoutPunctuation{{
    {'-', 7, 11}, {'.', 3, 11}, {',', 4, 13}, {':', 3, 11}, {'\'', 3, 11}, {'"', 5, 11},
    {GizmoReadout::kDegreeSign, 6, 11}, {'(', 5, 13}, {')', 5, 13}, {'<', 8, 11}, {'>', 8, 11}, {'[', 5, 13},
    {']', 5, 13}, {'{', 6, 13}, {'}', 6, 13}, {';', 4, 13}, {'+', 9, 11}, {'=', 9, 11}, {'*', 7, 11},
    {'/', 5, 13}, {'\\', 5, 13}, {' ', 7, 0}, {GizmoReadout::kSpacer, 1, 0},
}};

// The triangles 0-1-2 and 2-1-3 share a diagonal. Indices start from the vertex count before the
// append, so a quad can follow whatever the mesh already holds.
void appendReadoutQuad(RenderPassMesh& mesh, float left, float top, float right, float bottom, float u0, float v0,
                       float u1, float v1) {
  const auto first = static_cast<uint32_t>(mesh.vertices.count());
  mesh.vertices.append({{left, top, 0.0f}, {u0, v0}});
  mesh.vertices.append({{right, top, 0.0f}, {u1, v0}});
  mesh.vertices.append({{left, bottom, 0.0f}, {u0, v1}});
  mesh.vertices.append({{right, bottom, 0.0f}, {u1, v1}});
  for (const uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) mesh.indices.append(first + k);
}

}  // namespace

// Glyphs are packed without gaps in rows at 0, 11, 22 and 34. A width is one less than the advance
// because letterSpacing adds that pixel back in the layout. With the default cell of 7, digit 3
// starts at 18 and is 6 wide.
void GizmoReadout::buildGlyphTable() {
  glyphs.clear();
  for (int32_t i = 0; i < 10; ++i) {
    glyphs[static_cast<char>('0' + i)] = {static_cast<float>(i) * (digitCell - 1), 0, digitCell - 1, lineHeight, 0};
  }
  float x = 0;
  for (size_t i = 0; i < kReadoutUpperAdvances.size(); ++i) {
    const char c = static_cast<char>('A' + i);
    const float width = static_cast<float>(kReadoutUpperAdvances[i]) - 1;
    glyphs[c] = c == 'Q' ? ReadoutGlyph{x, 11, width, 12, 2} : ReadoutGlyph{x, 11, width, lineHeight, 0};
    x += width;
  }
  x = 0;
  for (size_t i = 0; i < kReadoutLowerAdvances.size(); ++i) {
    const char c = static_cast<char>('a' + i);
    const float width = static_cast<float>(kReadoutLowerAdvances[i]) - 1;
    const float height = std::string_view("gjpqx").find(c) != std::string_view::npos ? 13.0f : 11.0f;
    // Whatever exceeds 11 hangs below the baseline: a g of 13 has a descent of 2, so its top lines
    // up with the other small letters.
    glyphs[c] = {x, 22, width, height, height - 11};
    x += width;
  }
  x = 0;
  for (const ReadoutPunctuation& g : kReadoutPunctuation) {
    const float width = static_cast<float>(g.advance) - 1;
    const float height = g.height == 0 ? lineHeight : static_cast<float>(g.height);
    glyphs[g.c] = {x, 34, width, height, height - 11};
    x += width;
  }
  // The break has no picture but needs an entry, because both builders look a character up before
  // testing for a break, and buildGlyphs reads its line height here.
  glyphs['\n'] = {0, 0, 0, lineHeight, 0};
}

std::array<float, 2> GizmoReadout::computeAnchor(const KUtils::Vector& direction, const CameraRecord& camera) const {
  const KUtils::Vector right{camera.right[0], camera.right[1], camera.right[2]};
  const KUtils::Vector up{camera.up[0], camera.up[1], camera.up[2]};
  const KUtils::Vector view{camera.dir[0], camera.dir[1], camera.dir[2]};
  const KUtils::Vector position{camera.position[0], camera.position[1], camera.position[2]};
  const float renderWidth = static_cast<float>(std::max(camera.renderWidth, 1));
  const float aspect = camera.renderHeight > 0 ? renderWidth / static_cast<float>(camera.renderHeight) : 1.0f;
  const float tanHalf = std::tan(camera.fov / 2.0f);
  // s is the size of one pixel in scene units. In perspective it grows with the origin's depth
  // along the view, which keeps the anchor's distance on screen roughly constant.
  float s = shown.orthographicWidth / renderWidth;
  if (!(s > 0.0f)) s = tanHalf / (viewportWidth / 2.0f) * KUtils::dot(shown.origin - position, view);
  const KUtils::Matrix& a = shown.axes;
  const KUtils::Vector p =
      shown.origin + (a.c0 * direction.x + a.c1 * direction.y + a.c2 * direction.z) * (90.0f * s);
  const KUtils::Vector d = p - position;
  const float x = KUtils::dot(d, right), y = KUtils::dot(d, up), z = KUtils::dot(d, view);
  if (shown.orthographicWidth > 0.0f) {
    const float half = shown.orthographicWidth / 2.0f;
    // Half the view height is half the width over the aspect. With width 8 and aspect 2, a point 2
    // right and 1 up lands at (0.5, 0.5).
    return {x / half, y * aspect / half};
  }
  // At or behind the camera plane the division has no usable result, so the anchor falls back to
  // the screen centre; the negated test also catches NaN.
  if (!(z > 0.0f)) return {0.0f, 0.0f};
  return {x / (z * tanHalf), y * aspect / (z * tanHalf)};
}

void GizmoReadout::startDrag(const std::array<float, 2>& anchor, const CameraRecord& camera, float renderScale) {
  const float w = static_cast<float>(camera.renderWidth) * renderScale;
  const float h = static_cast<float>(camera.renderHeight) * renderScale;
  if (w > 0.0f && h > 0.0f) {
    // Mouse pixels count downwards, so y is flipped. With w 1280, a mouse at 960 maps to 0.5, and
    // an anchor at 0.2 leaves an offset of 0.3. A render without area keeps the previous offset.
    anchorOffset = {2.0f * shown.mousePixel[0] / w - 1.0f - anchor[0],
                    1.0f - 2.0f * shown.mousePixel[1] / h - anchor[1]};
  }
  // layoutText subtracts these values, or divides by them for scale, so another call during the
  // drag would restart the deltas.
  startValues = shown.readoutValues;
}

std::string GizmoReadout::unitLabel(float unitScale) {
  for (const ReadoutUnit& u : kReadoutUnits) {
    // Compared in the scale's own precision: 1609.344 m is not exact in a float.
    if (std::abs(static_cast<float>(u.metres) - unitScale) <= 1e-6f * std::max(1.0f, unitScale)) return u.label;
  }
  return "units";
}

void GizmoReadout::layoutText(const std::array<float, 2>& anchor) {
  const int32_t tool = shown.tool;
  const bool showDeltas = shown.readoutSwitches[0] != 0;
  const bool showDeltasAlways = shown.readoutSwitches[1] != 0;
  const size_t group = tool == kToolRotate      ? kRotation
                       : tool == kToolScale     ? kScale
                       : tool == kToolMovePivot ? kPivot
                                                : kPosition;
  const KUtils::Vector cur = shown.readoutValues[group];
  const KUtils::Vector start = startValues[group];
  std::array<float, 3> current{cur.x, cur.y, cur.z};
  std::array<float, 3> delta{};
  float fourth = 0.0f;
  if (tool == kToolScale) {
    const std::array<float, 3> from{start.x, start.y, start.z};
    fourth = 1.0f;
    for (size_t k = 0; k < 3; ++k) {
      // Scale changes are ratios: going from 2 to 3 gives 1.5, and the fourth value is the product
      // of all three.
      delta[k] = current[k] / from[k];
      fourth *= delta[k];
    }
  } else {
    const KUtils::Vector d = cur - start;
    delta = {d.x, d.y, d.z};
    fourth = tool == kToolRotate ? (shown.arcEnd - shown.arcStart) * 180.0f / std::numbers::pi_v<float>
                                 : KUtils::length(d);
  }
  const bool showDelta = (showDeltas && (tool == kToolMove || tool == kToolRotate)) || showDeltasAlways;
  std::array<float, 4> values{};
  for (size_t k = 0; k < 3; ++k) values[k] = showDelta ? delta[k] : current[k];
  values[3] = fourth;
  for (float& v : values) {
    // Negative angles gain a full turn, and turnDirection 0 counts the other way round: -30
    // becomes 330 and then 30.
    if (tool == kToolRotate) {
      if (v < 0.0f) v += 360.0f;
      if (shown.turnDirection == 0) v = 360.0f - v;
    }
    // Keeps a value such as -0.004 from printing as "-0.00".
    if (v > -0.01f && v < 0.0f) v = 0.0f;
  }

  const ReadoutLines lines = readoutLinesFor(tool, shown.handle, showDeltas, showDeltasAlways);
  // The prefixes line the axis values up with the fourth line's label. By the advance tables "$
  // X: " takes 1 + 14 + 7 + 3 + 7 = 32 pixels, exactly as much as "Dist: ".
  std::string axisPrefix = "$  ";
  std::string fourthLabel = "Dist: ";
  std::string suffix = std::string(1, kSpacer) + unitLabel(shown.readoutUnitScale);
  if (tool == kToolRotate) {
    axisPrefix = "$$$$   ";
    fourthLabel = "Angle: ";
    suffix = std::string(1, kSpacer) + kDegreeSign;
  } else if (tool == kToolScale) {
    axisPrefix = "$$   ";
    fourthLabel = "Scale: ";
    suffix.clear();
  }
  if (!lines.fourth) axisPrefix.clear();

  std::array<std::string, 4> printed;
  size_t field = 0;
  for (size_t k = 0; k < 4; ++k) {
    printed[k] = readoutNumber(values[k]);
    // Hidden lines must not widen the field. Padding with spaces aligns the numbers because a
    // space, a digit and a minus each advance 7 pixels by default.
    if (k < 3 ? lines.axes[k] : lines.fourth) field = std::max(field, printed[k].size());
  }
  text.clear();
  lineColours.clear();
  constexpr std::array<char, 3> kAxisNames{'X', 'Y', 'Z'};
  for (size_t k = 0; k < 4; ++k) {
    if (!(k < 3 ? lines.axes[k] : lines.fourth)) continue;
    text += k < 3 ? axisPrefix + kAxisNames[k] + ": " : fourthLabel;
    text += std::string(field - std::min(field, printed[k].size()), ' ') + printed[k] + suffix + '\n';
    lineColours.push_back(static_cast<int32_t>(k));
  }
  // buildPanel counts each break as a further line, so a trailing one would make the panel a line
  // too high.
  if (!text.empty()) text.pop_back();

  // One viewport pixel in device coordinates, which span 2; both builders scale by these.
  pixelX = 2.0f / viewportWidth;
  pixelY = 2.0f / viewportHeight;
  textOrigin = {anchor[0] + anchorOffset[0] + 30.0f * pixelX, anchor[1] + anchorOffset[1] - 30.0f * pixelY};
}

void GizmoReadout::buildPanel(RenderPassMesh& mesh) {
  // b is the height of the text: each break adds 13 to the first line's 10, so four lines give 49.
  float longest = 0.0f, line = 0.0f, b = lineHeight;
  for (const char c : text) {
    const auto g = glyphs.find(c);
    if (g == glyphs.end()) continue;
    if (c == '\n') {
      longest = std::max(longest, line);
      line = 0.0f;
      b += lineHeight + 3.0f;
    } else {
      line += g->second.width + letterSpacing;
    }
  }
  // The last line ends without a break.
  longest = std::max(longest, line);
  const float c = longest - letterSpacing;

  // The edges are tested with room for the frame. Left and top come first, so they win when both
  // opposite edges overflow.
  if (textOrigin[0] - 8.0f * pixelX < -1.0f) {
    textOrigin[0] = 8.0f * pixelX - 1.0f;
  } else if (textOrigin[0] + (c + 10.0f) * pixelX > 1.0f) {
    textOrigin[0] = 1.0f - (c + 10.0f) * pixelX;
  }
  if (textOrigin[1] + 6.0f * pixelY > 1.0f) {
    textOrigin[1] = 1.0f - 6.0f * pixelY;
  } else if (textOrigin[1] - (b + 12.0f) * pixelY < -1.0f) {
    textOrigin[1] = -1.0f + (b + 12.0f) * pixelY;
  }

  // Three by three cells: the corners keep 8 pixels while the middle stretches with the text. The
  // repeated atlas stop 8 gives middle cells no texture extent, so they repeat the texels at that
  // edge.
  const std::array<float, 4> xs{0.0f, 8.0f, c, c + 8.0f};
  const std::array<float, 4> ys{0.0f, -8.0f, -b, -(b + 8.0f)};
  const std::array<float, 4> atlas{0.0f, 8.0f, 8.0f, 16.0f};
  const auto px = [&](float sx) { return textOrigin[0] + (sx - 3.0f) * pixelX; };
  const auto py = [&](float sy) { return textOrigin[1] + (sy + 1.0f) * pixelY; };
  const auto uv = [&](float stop) { return (kFrameAtlasCorner + stop) / atlasSize; };
  for (size_t r = 0; r < 3; ++r) {
    for (size_t k = 0; k < 3; ++k) {
      appendReadoutQuad(mesh, px(xs[k]), py(ys[r]), px(xs[k + 1]), py(ys[r + 1]), uv(atlas[k]), uv(atlas[r]),
                        uv(atlas[k + 1]), uv(atlas[r + 1]));
    }
  }
}

void GizmoReadout::buildGlyphs(RenderPassMesh& mesh) const {
  const float h = glyphs.at('\n').height;
  float x = 0.0f;
  // textOrigin is the top of the text, so the first baseline lies a line height and 3 pixels below
  // it.
  float baseline = -(h + 3.0f) * pixelY;
  size_t line = 0;
  const auto colour = [&] {
    return line < lineColours.size() ? static_cast<float>(lineColours[line]) : 0.0f;
  };
  for (const char c : text) {
    const auto found = glyphs.find(c);
    if (found == glyphs.end()) continue;
    if (c == '\n') {
      x = 0.0f;
      ++line;
      baseline -= (h + 3.0f) * pixelY;
      continue;
    }
    const ReadoutGlyph& g = found->second;
    const float left = textOrigin[0] + x, right = left + g.width * pixelX;
    const float top = textOrigin[1] + baseline + (g.height - g.descent) * pixelY;
    const float bottom = textOrigin[1] + baseline - g.descent * pixelY;
    const float index = colour();
    // The whole part of u carries the line's colour index and the fraction the atlas position:
    // index 3 at atlas x 64 gives 3.25.
    appendReadoutQuad(mesh, left, top, right, bottom, index + g.x / atlasSize, g.y / atlasSize,
                      index + (g.x + g.width) / atlasSize, (g.y + g.height) / atlasSize);
    x += (g.width + letterSpacing) * pixelX;
  }
}

}  // namespace kldx
