#pragma once
// The raster gizmo layer's vertex and pixel programs as kernels of the
// software GPU. What they compute, beyond what picking reads:
// - Every pass projects with the camera record in constant buffer b0 of
//   space 1 (right, up, view direction, position, horizontal field of view,
//   render size); an orthographic width per viewport pixel above 0 (a root
//   constant) selects the orthographic projection.
// - Light shapes are drawn one gizmo unit per viewport pixel at the light's
//   depth, turned by the light's own axes; the id target takes the light's
//   object id, the colour is amber, cyan when selected (draw flag 2) and
//   grey when inactive (flag 4).
// - Camera and clipper models are drawn the same way in their instance's
//   frame; a camera's corner placeholders 1 to 4 go to the instance's far
//   frustum corners and 5 to 8 a quarter of the way out to them (the near
//   ends of the frustum edges); the colour is light grey, cyan when
//   selected, grey when inactive (a disabled clipper); the id target takes
//   the instance's object id.
// - The manipulator is drawn kManipulatorPixels viewport pixels per unit at
//   the gizmo origin, in the gizmo axes of constant buffer b1; the id target
//   takes the complement of the handle in the vertex tag (the inner parts
//   24 to 29 count as handles 1 to 6); the hovered handle is yellow, X red,
//   Y green, Z blue, the rest grey; while dragging only the dragged handle
//   is drawn.
// - Placement markers are drawn like the manipulator at the placement
//   point, turned by the placement rotation (rows in constant buffer b1);
//   the sphere's core and the disc white, their outer parts cyan, the arrow
//   blue.
// - The text pass takes its colour from the font atlas: texels of the
//   panel frame (from atlas pixel 240, 240) as they are, glyph texels
//   tinted by the line colour in the whole part of u (0 X red, 1 Y green,
//   2 Z blue, 3 white) where their alpha is at least one half; the rest
//   leaves the target as it is.
// - The grid overlay draws its lines in the colour of constant buffer b0
//   of space 1, opaque, mirrored by the signs in root constants 0 and 1.
// - The smoothing pass keeps whatever the colour target holds where the
//   manipulator layer and its four neighbours are empty, copies the layer
//   where its neighbourhood is uniform and averages it over the four
//   neighbours at edges.
#include <cstdint>

namespace kldx {

inline constexpr float kManipulatorPixels = 100.0f;

struct RasterGizmoKernel {
  const char* vertex;
  const char* pixel;
};

// The names, registered on first call; tokens for pipeline creation come
// from gpu::kernelToken.
RasterGizmoKernel lightGizmoKernels();
// One pair serves the camera and the clipper passes.
RasterGizmoKernel instanceGizmoKernels();
// The environment fog's gizmo meshes, drawn as their triangles' edges.
RasterGizmoKernel fogGizmoKernels();
RasterGizmoKernel manipulationGizmoKernels();
RasterGizmoKernel gizmoFxaaKernels();
RasterGizmoKernel specialGizmoKernels();
// The text pass shares the smoothing pass's vertex program.
RasterGizmoKernel textRenderingKernels();
RasterGizmoKernel gridOverlayKernels();

}  // namespace kldx
