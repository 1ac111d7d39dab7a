#pragma once
// The cached view settings that the settings objects drive: camera, walk,
// selection display, manipulator and snapping. A reaction refreshes the
// record from the render camera, changes its fields and writes the whole
// record back.

#include <array>
#include <cstdint>

struct ViewSettings {
  float metersScale = 0;
  float fov = 0;
  float orthoWidth = 0;
  int useFov = 0;
  float filmGateMM = 0;
  float focalLengthMM = 0;
  float zoomFactor = 0;
  float vertTilt = 0;
  float horTilt = 0;
  int vertTiltCorrection = 0;
  float horShift = 0;
  float vertShift = 0;
  int dof = 0;
  int apertureSizeOverride = 0;
  float apertureSizeMM = 0;
  float focusDistance = 0;
  float fNumber = 0;
  float iso = 0;
  float shutterSpeed = 0;
  float dofCenterBias = 0;
  int dofPolygonal = 0;
  int dofNumSides = 0;
  float dofRotation = 0;
  float dofAniso = 0;
  int exposureMode = 0;
  float exposureValue = 0;
  std::array<float, 3> whiteBalance{};
  int clipEnabled = 0;
  float clipNear = 0;
  float clipFar = 0;
  float moveSpeed = 0;
  uint8_t collisionsCore = 0;
  float avatarHeight = 0;
  float stepHeightRatio = 0;
  float heightTolerance = 0;
  float gravity = 0;
  int currentTool = 0;
  uint8_t useLocalSpace = 0;
  uint8_t selectionOutlining = 0;
  uint8_t selectionInnerContours = 0;
  uint8_t selectionHighlighting = 0;
  uint8_t selectionShadowing = 0;
  uint8_t selectionHighlightMoves = 0;
  uint8_t snapVertexEnabled = 0;
  uint8_t snapTranslationEnabled = 0;
  uint8_t snapRotationEnabled = 0;
  uint8_t snapScaleEnabled = 0;
  float snapTranslationValue = 0;
  float snapRotationValue = 0;
  float snapScaleValue = 0;
  std::array<float, 3> selectionHighlightColor{};
  std::array<float, 3> selectionColor{};
  float selectionOpacity = 0;
  float selectionHighlightOpacity = 0;
};
