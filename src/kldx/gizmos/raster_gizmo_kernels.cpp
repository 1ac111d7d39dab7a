/*
 * Defines the vertex and pixel programs of the gizmo passes as C++ lambdas and registers them by
 * name with the software GPU. Each accessor at the end triggers one shared registration and
 * returns a pair of names from which the renderer makes its pipelines. World-space vertices go
 * through GizmoCamera, which reads the camera record from the bindings and projects either in
 * perspective or orthographically. Wire gizmos and handles are sized in viewport pixels at their
 * origin before that projection. The root constant positions read here are a contract with the
 * renderer, which fills the same words by index.
 */
#include "kldx/gizmos/raster_gizmo_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <mutex>

#include "gpu/kernels.h"
#include "kldx/gizmos/gizmo_instances.h"
#include "kldx/lights/gpu_light.h"
#include "kldx/objects/cameras/camera_record.h"
#include "kutils/maths/vector.h"

namespace kldx {

namespace {

constexpr D3D12_DESCRIPTOR_RANGE_TYPE kCbv = D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
constexpr D3D12_DESCRIPTOR_RANGE_TYPE kSrv = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
// Depth of the near plane the perspective projection maps to 0.
constexpr float kGizmoNearDepth = 1e-3f;

// The camera record's fields the projection reads.
struct GizmoCamera {
  KUtils::Vector right, up, dir, position;
  float tanHalfFov = 1.0f;
  // Width over height of the render size, used to stretch y because the field of view is
  // horizontal. It stays 1 if either size is zero or negative, which avoids a division by zero.
  float aspect = 1.0f;

  explicit GizmoCamera(const gpu::Bindings& b) {
    const auto vector = [&b](size_t offset) {
      return KUtils::Vector{b.constant<float>(0, offset, 1), b.constant<float>(0, offset + 4, 1),
                            b.constant<float>(0, offset + 8, 1)};
    };
    right = vector(offsetof(CameraRecord, right));
    up = vector(offsetof(CameraRecord, up));
    dir = vector(offsetof(CameraRecord, dir));
    position = vector(offsetof(CameraRecord, position));
    // The record holds the full angle in radians, so it is halved first: a quarter turn (pi / 2)
    // gives a tangent of 1.
    tanHalfFov = std::tan(b.constant<float>(0, offsetof(CameraRecord, fov), 1) / 2.0f);
    const auto w = b.constant<int32_t>(0, offsetof(CameraRecord, renderWidth), 1);
    const auto h = b.constant<int32_t>(0, offsetof(CameraRecord, renderHeight), 1);
    if (w > 0 && h > 0) aspect = static_cast<float>(w) / static_cast<float>(h);
  }
  // Distance along the view direction, not straight-line distance, so points on a plane parallel
  // to the screen share one pixel size. It is negative behind the camera.
  float depth(const KUtils::Vector& p) const { return KUtils::dot(p - position, dir); }
  // The world size of one viewport pixel at `p`.
  float pixelSize(const KUtils::Vector& p, float orthoPerPixel, float viewportWidth) const {
    if (orthoPerPixel > 0.0f) return orthoPerPixel;
    // Half the view's width at this depth, divided by half the viewport's pixels. With depth 10,
    // tangent 1 and 1000 pixels this is 10 / 500 = 0.02 world units per pixel.
    return depth(p) * tanHalfFov / (viewportWidth / 2.0f);
  }
  // Must agree with pixelSize on which projection is in force. Both take any orthoPerPixel above 0
  // as orthographic, so pass the same value to the two or gizmos get the wrong size.
  gpu::float4 clip(const KUtils::Vector& p, float orthoPerPixel, float viewportWidth) const {
    const KUtils::Vector d = p - position;
    const float x = KUtils::dot(d, right), y = KUtils::dot(d, up), z = KUtils::dot(d, dir);
    if (orthoPerPixel > 0.0f) {
      const float half = orthoPerPixel * viewportWidth / 2.0f;
      // The depth is a constant 0.5 with w = 1, so an orthographic vertex is not cut by the near
      // plane, even when it lies behind the camera position.
      return {x / half, y * aspect / half, 0.5f, 1.0f};
    }
    // The division by w = z happens after this. Depth becomes 1 - 0.001 / z, which is 0 at z =
    // 0.001, 0.999 at z = 1, and approaches 1 far away.
    return {x / tanHalfFov, y * aspect / tanHalfFov, z - kGizmoNearDepth, z};
  }
};

// Takes the object's scale out of an axis, so that gizmo size depends on pixels alone. A zero axis
// is returned unchanged, because dividing by its length would spread NaN into the position.
KUtils::Vector normalisedAxis(const KUtils::Vector& v) {
  const float l = KUtils::length(v);
  return l > 0.0f ? v / l : v;
}

// Root constants are 32-bit words in b0, apart from the camera's b0 in space 1. Word 3 therefore
// starts at byte 12.
uint32_t rootWord(const gpu::Bindings& b, uint32_t index) { return b.constant<uint32_t>(0, index * 4); }
// Reinterprets the bits instead of converting the number, the reverse of the std::bit_cast with
// which the renderer stores floats in its root constants.
float rootFloat(const gpu::Bindings& b, uint32_t index) { return std::bit_cast<float>(rootWord(b, index)); }

// These strings are the only link between a registered kernel and the pair an accessor returns, so
// each has to stay unique and be used in both places.
constexpr const char* kLightVertex = "raster gizmos light VSMain";
constexpr const char* kLightPixel = "raster gizmos light PSMain";
constexpr const char* kInstanceVertex = "raster gizmos instance VSMain";
constexpr const char* kInstancePixel = "raster gizmos instance PSMain";
constexpr const char* kManipulationVertex = "raster gizmos manipulation VSMain";
constexpr const char* kManipulationPixel = "raster gizmos manipulation PSMain";
constexpr const char* kFxaaVertex = "raster gizmos screen VSMain";
constexpr const char* kFxaaPixel = "raster gizmos fxaa PSMain";
constexpr const char* kSpecialVertex = "raster gizmos special VSMain";
constexpr const char* kSpecialPixel = "raster gizmos special PSMain";
constexpr const char* kTextPixel = "raster gizmos text PSMain";
constexpr const char* kFogVertex = "raster gizmos fog VSMain";
constexpr const char* kFogPixel = "raster gizmos fog PSMain";
constexpr const char* kGridVertex = "grid overlay VSMain";
constexpr const char* kGridPixel = "grid overlay PSMain";

// A wire gizmo's pixel: `base` colour, cyan when selected (draw flag 2),
// grey when inactive (flag 4); the id target takes the object id.
void registerWireGizmoPixel(const char* name, gpu::float4 base) {
  gpu::GraphicsKernel pixel;
  pixel.name = name;
  pixel.bindings = {{kCbv, 0, 0}, {kSrv, 0, 1}};
  pixel.varyingCount = 2;
  pixel.pixel = [base](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    // Flags travel as a float varying. Adding a half before truncation recovers the whole number
    // if interpolation lands slightly below it, such as 1.9999 for 2.
    const auto flags = static_cast<uint32_t>(in.varyings[0] + 0.5f);
    // Selection is tested first, so a gizmo that is both selected and inactive (flags 6) shows
    // cyan, not grey.
    if ((flags & 2) != 0) {
      out.colour[0] = {0.2f, 1.0f, 1.0f, 1.0f};
    } else if ((flags & 4) != 0) {
      out.colour[0] = {0.45f, 0.45f, 0.45f, 1.0f};
    } else {
      out.colour[0] = base;
    }
    // std::lround rounds correctly on both sides of zero, where adding a half and truncating would
    // turn -1 into 0.
    out.integer[1][0] = static_cast<INT>(std::lround(in.varyings[1]));
    return true;
  };
  gpu::registerGraphicsKernel(pixel);
}

// A wire gizmo's vertex: `local` in gizmo units in the frame of `origin`
// and the (normalised) columns of `axes`, one unit per viewport pixel at
// the origin; the varyings carry the draw flags and the object id.
void placeWireVertex(const gpu::Bindings& b, const KUtils::Vector& origin, const KUtils::Matrix& axes,
                     const KUtils::Vector& local, int64_t objectId, gpu::VertexOutput& out) {
  const GizmoCamera camera(b);
  const float viewportWidth = static_cast<float>(rootWord(b, 0));
  const float orthoPerPixel = rootFloat(b, 3);
  // One scale, taken at the origin, serves the whole gizmo. In perspective its nearer parts
  // therefore still look a little larger than its farther ones.
  const float s = camera.pixelSize(origin, orthoPerPixel, viewportWidth);
  const KUtils::Vector world = origin + normalisedAxis(axes.c0) * (local.x * s) +
                               normalisedAxis(axes.c1) * (local.y * s) + normalisedAxis(axes.c2) * (local.z * s);
  out.position = camera.clip(world, orthoPerPixel, viewportWidth);
  // Word 2 holds the draw flags, the same for all vertices of a draw, so interpolation leaves the
  // value as it was.
  out.varyings[0] = static_cast<float>(rootWord(b, 2));
  out.varyings[1] = static_cast<float>(objectId);
}

void registerLightKernels() {
  gpu::GraphicsKernel vertex;
  vertex.name = kLightVertex;
  vertex.bindings = {{kCbv, 0, 0}, {kCbv, 0, 1}, {kSrv, 0, 1}};
  vertex.varyingCount = 2;
  vertex.vertex = [](const gpu::VertexInput& in, gpu::VertexOutput& out) {
    // Root word 1 picks this draw's record from the structured buffer, so draw items and light
    // records have to be in the same order.
    const GPULight light = in.bindings.load<GPULight>(kSrv, 0, rootWord(in.bindings, 1), 1);
    const gpu::float4 p = in.attribute(0);
    placeWireVertex(in.bindings, light.position, light.lightToWorld, {p[0], p[1], p[2]}, light.objectId, out);
  };
  gpu::registerGraphicsKernel(vertex);

  registerWireGizmoPixel(kLightPixel, {1.0f, 0.8f, 0.2f, 1.0f});
}

// A fog gizmo's mesh edge: world positions as they stand, in one colour;
// the fog is shown, not picked, so its id is the cleared texture's -1.
void registerFogKernels() {
  gpu::GraphicsKernel vertex;
  vertex.name = kFogVertex;
  vertex.bindings = {{kCbv, 0, 0}, {kCbv, 0, 1}};
  vertex.vertex = [](const gpu::VertexInput& in, gpu::VertexOutput& out) {
    const gpu::float4 p = in.attribute(0);
    // No pixel scaling here: the positions are already in world space, so fog edges grow and
    // shrink with distance like the scene itself.
    out.position = GizmoCamera(in.bindings)
                       .clip({p[0], p[1], p[2]}, rootFloat(in.bindings, 3), static_cast<float>(rootWord(in.bindings, 0)));
  };
  gpu::registerGraphicsKernel(vertex);

  gpu::GraphicsKernel pixel;
  pixel.name = kFogPixel;
  pixel.bindings = {{kCbv, 0, 0}};
  pixel.pixel = [](const gpu::PixelInput&, gpu::PixelOutput& out) {
    out.colour[0] = {0.35f, 0.75f, 1.0f, 1.0f};
    // This overwrites the id below it. An edge crossing a gizmo drawn earlier in the frame makes
    // those pixels read as empty to whatever reads the id target.
    out.integer[1][0] = -1;
    return true;
  };
  gpu::registerGraphicsKernel(pixel);
}

// The object's gizmo frame from its instance's rows, the camera corner
// placeholders (tags 1 to 4 the far corners, 5 to 8 the near ends a
// quarter of the way out) moved into place.
void registerInstanceKernels() {
  gpu::GraphicsKernel vertex;
  vertex.name = kInstanceVertex;
  vertex.bindings = {{kCbv, 0, 0}, {kCbv, 0, 1}, {kSrv, 0, 1}};
  vertex.varyingCount = 2;
  vertex.vertex = [](const gpu::VertexInput& in, gpu::VertexOutput& out) {
    const auto instance = in.bindings.load<GizmoInstanceRecord>(kSrv, 0, rootWord(in.bindings, 1), 1);
    const gpu::float4 p = in.attribute(0);
    KUtils::Vector local{p[0], p[1], p[2]};
    const auto tag = static_cast<int32_t>(std::lround(in.attribute(1)[0]));
    // Any other tag leaves the vertex where the mesh put it. Tag 6, for example, takes corner (6 -
    // 1) % 4 = 1 at a quarter of its length, on the same ray as tag 2.
    if (tag >= 1 && tag <= 8) {
      const float* corner = instance.corners[(tag - 1) % 4];
      const float scale = tag <= 4 ? 1.0f : 0.25f;
      local = {corner[0] * scale, corner[1] * scale, corner[2] * scale};
    }
    const auto row = [&instance](int r) {
      return KUtils::Vector{instance.rows[r][0], instance.rows[r][1], instance.rows[r][2]};
    };
    // Rows 0 to 2 of the record are the frame's axes and become the columns placeWireVertex
    // expects; row 3 is the origin. The corners above are still in gizmo units and get their pixel
    // scale there.
    placeWireVertex(in.bindings, row(3), {row(0), row(1), row(2)}, local, instance.objectId, out);
  };
  gpu::registerGraphicsKernel(vertex);
  registerWireGizmoPixel(kInstancePixel, {0.85f, 0.85f, 0.85f, 1.0f});
}

// The handle a manipulator vertex tag stands for.
int32_t handleOfTag(float tag) {
  const auto t = static_cast<int32_t>(std::lround(tag));
  // Tag 24 becomes handle 1 and 29 becomes 6, so an inner part is coloured, hovered and picked
  // with its outer handle. Tags such as 23 or 30 pass through unchanged.
  return t >= 24 && t <= 29 ? t - 23 : t;
}

// A handle vertex kManipulatorPixels viewport pixels per unit at the frame
// of constant buffer b1 (its origin row, then the rows of its turn); the
// viewport width and the orthographic width per pixel are the root
// constants `widthWord` and `orthoWord`. The varyings carry the tag.
void placeHandleVertex(const gpu::VertexInput& in, uint32_t widthWord, uint32_t orthoWord, gpu::VertexOutput& out) {
  const gpu::Bindings& b = in.bindings;
  const GizmoCamera camera(b);
  const float viewportWidth = static_cast<float>(rootWord(b, widthWord));
  const float orthoPerPixel = rootFloat(b, orthoWord);
  const auto row = [&b](uint32_t r) {
    // Each row takes 16 bytes and only its first three floats are read, so row 2 starts at byte
    // 32.
    return KUtils::Vector{b.constant<float>(1, r * 16, 1), b.constant<float>(1, r * 16 + 4, 1),
                          b.constant<float>(1, r * 16 + 8, 1)};
  };
  const KUtils::Vector origin = row(0), xs = row(1), ys = row(2), zs = row(3);
  const gpu::float4 p = in.attribute(0);
  const gpu::float4 tag = in.attribute(1);
  // World units per mesh unit. At 0.02 world units per pixel, 100 pixels make one mesh unit 2
  // world units long. The axes are not normalised here, so a scaled axis would change the size on
  // screen.
  const float s = kManipulatorPixels * camera.pixelSize(origin, orthoPerPixel, viewportWidth);
  const KUtils::Vector local{p[0] * s, p[1] * s, p[2] * s};
  const KUtils::Vector world =
      origin + KUtils::Vector{KUtils::dot(xs, local), KUtils::dot(ys, local), KUtils::dot(zs, local)};
  out.position = camera.clip(world, orthoPerPixel, viewportWidth);
  out.varyings[0] = tag[0];
  out.varyings[1] = tag[1];
}

void registerManipulationKernels() {
  gpu::GraphicsKernel vertex;
  vertex.name = kManipulationVertex;
  vertex.bindings = {{kCbv, 0, 0}, {kCbv, 0, 1}, {kCbv, 1, 1}};
  vertex.varyingCount = 2;
  // Words 1 and 4 are the viewport width and orthographic width per pixel in the order
  // drawManipulator writes them. The marker pass has a different layout.
  vertex.vertex = [](const gpu::VertexInput& in, gpu::VertexOutput& out) { placeHandleVertex(in, 1, 4, out); };
  gpu::registerGraphicsKernel(vertex);

  gpu::GraphicsKernel pixel;
  pixel.name = kManipulationPixel;
  pixel.bindings = {{kCbv, 0, 0}};
  pixel.varyingCount = 2;
  pixel.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    const int32_t handle = handleOfTag(in.varyings[0]);
    const auto hovered = static_cast<int32_t>(rootWord(in.bindings, 0));
    const bool dragging = rootWord(in.bindings, 2) != 0;
    // Returning false drops the pixel. During a drag the other handles thus leave neither colour
    // nor id behind.
    if (dragging && handle != hovered) return false;
    gpu::float4 colour{0.8f, 0.8f, 0.8f, 1.0f};
    switch (handle) {
      case 1: case 8: case 13: colour = {0.9f, 0.15f, 0.15f, 1.0f}; break;
      case 2: case 9: case 14: colour = {0.15f, 0.9f, 0.15f, 1.0f}; break;
      case 3: case 10: case 15: colour = {0.2f, 0.3f, 1.0f, 1.0f}; break;
      default: break;
    }
    // Comes after the switch so that the hover colour replaces the axis colour.
    if (handle == hovered) colour = {1.0f, 1.0f, 0.1f, 1.0f};
    out.colour[0] = colour;
    // Handle 1 is stored as -2 and handle 6 as -7, so no positive handle can be mistaken for the
    // cleared value -1.
    out.integer[1][0] = ~handle;
    return true;
  };
  gpu::registerGraphicsKernel(pixel);
}

void registerFxaaKernels() {
  gpu::GraphicsKernel vertex;
  vertex.name = kFxaaVertex;
  vertex.varyingCount = 2;
  vertex.vertex = [](const gpu::VertexInput& in, gpu::VertexOutput& out) {
    const gpu::float4 p = in.attribute(0);
    const gpu::float4 uv = in.attribute(1);
    // The quad is already in clip space and needs no camera. The varyings matter to the text pass,
    // which shares this program; the smoothing pixel works from its own position.
    out.position = {p[0], p[1], p[2], 1.0f};
    out.varyings[0] = uv[0];
    out.varyings[1] = uv[1];
  };
  gpu::registerGraphicsKernel(vertex);

  gpu::GraphicsKernel pixel;
  pixel.name = kFxaaPixel;
  pixel.bindings = {{kSrv, 0, 0}, {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0}, {kCbv, 0, 0}};
  pixel.varyingCount = 2;
  pixel.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    const float w = static_cast<float>(rootWord(in.bindings, 0));
    const float h = static_cast<float>(rootWord(in.bindings, 1));
    const auto at = [&](float dx, float dy) {
      // Converts a pixel position and an offset in whole pixels to texture coordinates, so the two
      // root words have to be the size of the layer being read.
      return in.bindings.sampleLevel(0, 0, {(in.position[0] + dx) / w, (in.position[1] + dy) / h, 0.0f}, 0.0f);
    };
    const gpu::float4 centre = at(0, 0);
    const std::array<gpu::float4, 4> around{at(-1, 0), at(1, 0), at(0, -1), at(0, 1)};
    // Only alpha decides between the three cases below. The layer is cleared to alpha 0 and its
    // handles are drawn with alpha 1, so alpha tells covered pixels from empty ones.
    float lowest = centre[3], highest = centre[3];
    for (const gpu::float4& c : around) {
      lowest = std::min(lowest, c[3]);
      highest = std::max(highest, c[3]);
    }
    // Nothing of the manipulator here: the gizmos below stay.
    if (highest == 0.0f) return false;
    // Equal alpha means there is no silhouette at this pixel, so a colour change inside the
    // manipulator stays sharp.
    if (lowest == highest) {
      out.colour[0] = centre;
      return true;
    }
    gpu::float4 sum = centre;
    for (const gpu::float4& c : around) {
      for (size_t k = 0; k < 4; ++k) sum[k] += c[k];
    }
    // Colour and alpha shrink together. An empty pixel with a single red neighbour (0.9, alpha 1)
    // ends up with red 0.18 and alpha 0.2.
    for (size_t k = 0; k < 4; ++k) sum[k] /= 5.0f;
    out.colour[0] = sum;
    return true;
  };
  gpu::registerGraphicsKernel(pixel);
}

void registerSpecialKernels() {
  gpu::GraphicsKernel vertex;
  vertex.name = kSpecialVertex;
  vertex.bindings = {{kCbv, 0, 0}, {kCbv, 0, 1}, {kCbv, 1, 1}};
  vertex.varyingCount = 2;
  // Here the viewport width is word 0 and the orthographic width per pixel word 1, as
  // drawSpecialMarker fills them.
  vertex.vertex = [](const gpu::VertexInput& in, gpu::VertexOutput& out) { placeHandleVertex(in, 0, 1, out); };
  gpu::registerGraphicsKernel(vertex);

  gpu::GraphicsKernel pixel;
  pixel.name = kSpecialPixel;
  pixel.varyingCount = 2;
  pixel.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    switch (std::lround(in.varyings[0])) {
      case 1: case 3: out.colour[0] = {0.2f, 0.85f, 1.0f, 1.0f}; break;
      case 5: out.colour[0] = {0.2f, 0.3f, 1.0f, 1.0f}; break;
      default: out.colour[0] = {0.95f, 0.95f, 0.95f, 1.0f}; break;
    }
    return true;
  };
  gpu::registerGraphicsKernel(pixel);
}

// The readout's line colours by the whole part of u.
constexpr std::array<gpu::float4, 4> kReadoutLineColours{{{1.0f, 0.35f, 0.35f, 1.0f},
                                                          {0.35f, 1.0f, 0.35f, 1.0f},
                                                          {0.45f, 0.6f, 1.0f, 1.0f},
                                                          {1.0f, 1.0f, 1.0f, 1.0f}}};
// Atlas texels from here on in both directions hold the panel frame.
constexpr float kReadoutFrameStart = 240.0f / 256.0f;

void registerTextKernels() {
  gpu::GraphicsKernel pixel;
  pixel.name = kTextPixel;
  pixel.bindings = {{kSrv, 0, 0}, {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0}};
  pixel.varyingCount = 2;
  pixel.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    const float line = std::floor(in.varyings[0]);
    const float u = in.varyings[0] - line;
    const float v = in.varyings[1];
    const gpu::float4 texel = in.bindings.sampleLevel(0, 0, {u, v, 0.0f}, 0.0f);
    // Tested before the alpha cut below, so frame texels keep their own alpha, including values
    // under one half.
    if (u >= kReadoutFrameStart && v >= kReadoutFrameStart) {
      out.colour[0] = texel;
      return true;
    }
    if (texel[3] < 0.5f) return false;
    // The clamp keeps the index inside the table: lines past 3 are white and negative ones take
    // the first colour.
    const gpu::float4& tint = kReadoutLineColours[static_cast<size_t>(std::clamp(line, 0.0f, 3.0f))];
    out.colour[0] = {texel[0] * tint[0], texel[1] * tint[1], texel[2] * tint[2], texel[3]};
    return true;
  };
  gpu::registerGraphicsKernel(pixel);
}

void registerGridKernels() {
  gpu::GraphicsKernel vertex;
  vertex.name = kGridVertex;
  vertex.bindings = {{kCbv, 0, 0}};
  vertex.vertex = [](const gpu::VertexInput& in, gpu::VertexOutput& out) {
    const gpu::float4 p = in.attribute(0);
    const auto sign = [&in](uint32_t word) {
      // Only a negative word mirrors. Zero counts as positive, so it cannot collapse the grid onto
      // an axis.
      return static_cast<int32_t>(rootWord(in.bindings, word)) < 0 ? -1.0f : 1.0f;
    };
    out.position = {p[0] * sign(0), p[1] * sign(1), 0.0f, 1.0f};
  };
  gpu::registerGraphicsKernel(vertex);

  gpu::GraphicsKernel pixel;
  pixel.name = kGridPixel;
  pixel.bindings = {{kCbv, 0, 1}};
  pixel.pixel = [](const gpu::PixelInput& in, gpu::PixelOutput& out) {
    // In this pass b0 of space 1 holds a colour, not the camera record that the other passes bind
    // there.
    out.colour[0] = {in.bindings.constant<float>(0, 0, 1), in.bindings.constant<float>(0, 4, 1),
                     in.bindings.constant<float>(0, 8, 1), 1.0f};
    return true;
  };
  gpu::registerGraphicsKernel(pixel);
}

void registerRasterGizmoKernels() {
  static std::once_flag once;
  // Concurrent first callers wait until all kernels are registered, so a returned name can be
  // looked up at once. Every kernel is registered together because pairs may share programs, as
  // text and smoothing do.
  std::call_once(once, [] {
    registerLightKernels();
    registerInstanceKernels();
    registerFogKernels();
    registerManipulationKernels();
    registerFxaaKernels();
    registerSpecialKernels();
    registerTextKernels();
    registerGridKernels();
  });
}

}  // namespace

RasterGizmoKernel lightGizmoKernels() {
  registerRasterGizmoKernels();
  return {kLightVertex, kLightPixel};
}

RasterGizmoKernel instanceGizmoKernels() {
  registerRasterGizmoKernels();
  return {kInstanceVertex, kInstancePixel};
}

RasterGizmoKernel fogGizmoKernels() {
  registerRasterGizmoKernels();
  return {kFogVertex, kFogPixel};
}

RasterGizmoKernel manipulationGizmoKernels() {
  registerRasterGizmoKernels();
  return {kManipulationVertex, kManipulationPixel};
}

RasterGizmoKernel gizmoFxaaKernels() {
  registerRasterGizmoKernels();
  return {kFxaaVertex, kFxaaPixel};
}

RasterGizmoKernel specialGizmoKernels() {
  registerRasterGizmoKernels();
  return {kSpecialVertex, kSpecialPixel};
}

RasterGizmoKernel textRenderingKernels() {
  registerRasterGizmoKernels();
  // The vertex name comes from the smoothing pair, so renaming or removing that program affects
  // the text pass too.
  return {kFxaaVertex, kTextPixel};
}

RasterGizmoKernel gridOverlayKernels() {
  registerRasterGizmoKernels();
  return {kGridVertex, kGridPixel};
}

}  // namespace kldx
