#pragma once
// The manipulator readout: while a handle is dragged, a small text panel
// beside the gizmo with the values being changed, laid out from the display
// state and drawn as textured quads from a 256 x 256 font atlas. The pass
// calls, every frame of a drag: computeAnchor, layoutText, buildPanel,
// buildGlyphs.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kldx/device/render_pass.h"
#include "kldx/gizmos/gizmo_manager.h"
#include "kldx/objects/cameras/camera_record.h"
#include "kutils/maths/vector.h"

namespace kldx {

// One glyph of the atlas, in atlas pixels; the descent lies below the
// baseline.
struct ReadoutGlyph {
  float x = 0, y = 0, width = 0, height = 0, descent = 0;
};

class GizmoReadout {
 public:
  // The readout value groups of the display state.
  enum ValueGroup : size_t { kPosition = 0, kRotation = 1, kScale = 2, kPivot = 3 };
  static constexpr char kSpacer = '$';
  static constexpr char kDegreeSign = static_cast<char>(0xB0);
  static constexpr float kFrameAtlasCorner = 240.0f;

  GizmoReadout() { buildGlyphTable(); }

  void buildGlyphTable();
  // The screen point 90 gizmo pixels from the origin along `direction` (in
  // the gizmo axes), in normalised device coordinates.
  std::array<float, 2> computeAnchor(const KUtils::Vector& direction, const CameraRecord& camera) const;
  // The first frame of a drag: the mouse's offset from the anchor and the
  // start values.
  void startDrag(const std::array<float, 2>& anchor, const CameraRecord& camera, float renderScale);
  // Builds `text` and `textOrigin`.
  void layoutText(const std::array<float, 2>& anchor);
  // Appends the panel's nine quads, kept on the screen.
  void buildPanel(RenderPassMesh& mesh);
  // Appends one quad per drawn character.
  void buildGlyphs(RenderPassMesh& mesh) const;

  float viewportWidth = 1280.0f;
  float viewportHeight = 720.0f;
  // The display snapshot, with the readout values.
  GizmoDisplayState shown;
  std::array<KUtils::Vector, 4> startValues{};
  std::array<float, 2> anchorOffset{-2.0f, -2.0f};
  std::array<float, 2> textOrigin{};
  std::string text;
  // The colour index of each laid-out line: 0 X, 1 Y, 2 Z, 3 the fourth.
  std::vector<int32_t> lineColours;
  std::unordered_map<char, ReadoutGlyph> glyphs;
  float digitCell = 7.0f;
  float lineHeight = 10.0f;
  float atlasSize = 256.0f;
  float letterSpacing = 1.0f;
  float pixelX = 2.0f / 1280.0f;
  float pixelY = 2.0f / 720.0f;

 private:
  // The label of `unitScale` scene units in metres.
  static std::string unitLabel(float unitScale);
};

}  // namespace kldx
