/*
 * Turns device motion into a new camera for the application and stores the library properties the
 * application writes. A write of "frame.time" drives everything: it calls step, which polls the
 * device, reads the view and pivot from the application, passes them through moveView and writes
 * the view back. Nothing moves until openConnection has succeeded, since step returns at once
 * while the connection is closed. The vector helpers treat a matrix as four runs of four values,
 * three axes followed by the position.
 */
#include "mouse3d/navigation.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace mouse3d {

namespace {

// Scene units or degrees per device count and step.
constexpr double kMotionScale = 0.01;

using Vector = std::array<double, 3>;

Vector column(const Matrix& m, int c) { return {m[4 * c], m[4 * c + 1], m[4 * c + 2]}; }

// Writes three of the four values, so m[3], m[7], m[11] and m[15] keep what they had.
void setColumn(Matrix& m, int c, const Vector& v) {
  m[4 * c] = v[0];
  m[4 * c + 1] = v[1];
  m[4 * c + 2] = v[2];
}

Vector add(const Vector& a, const Vector& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vector sub(const Vector& a, const Vector& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vector scaled(const Vector& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vector cross(const Vector& a, const Vector& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// `v` turned by `degrees` about the unit axis `axis` (Rodrigues).
Vector turned(const Vector& v, const Vector& axis, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(a);
  const double s = std::sin(a);
  return add(add(scaled(v, c), scaled(cross(axis, v), s)), scaled(axis, dot(axis, v) * (1.0 - c)));
}

// A zero vector comes back unchanged instead of being divided by its zero length.
Vector unit(const Vector& v) {
  const double length = std::sqrt(dot(v, v));
  return length > 0.0 ? scaled(v, 1.0 / length) : v;
}

}  // namespace

Matrix moveView(const Matrix& view, const Point& pivot, const Motion& motion, double scale) {
  Vector right = column(view, 0);
  Vector up = column(view, 1);
  Vector back = column(view, 2);
  Vector position = column(view, 3);
  // Turns about the camera's own axes as they were, through the pivot.
  const std::array<Vector, 3> axes{unit(right), unit(up), unit(back)};
  // The turns are applied one after another, right, up, then back, so their order affects the
  // result when more than one is non-zero.
  for (int axis = 0; axis < 3; ++axis) {
    const double degrees = motion.rotation[static_cast<size_t>(axis)] * scale;
    if (degrees == 0.0) continue;
    const Vector& about = axes[static_cast<size_t>(axis)];
    right = turned(right, about, degrees);
    up = turned(up, about, degrees);
    back = turned(back, about, degrees);
    // Turning the offset from the pivot keeps the camera's distance to it. With the pivot at the
    // camera's own position the offset is zero and the camera turns in place.
    position = add(pivot, turned(sub(position, pivot), about, degrees));
  }
  // Moves along the turned axes; the device's z pushes forward, along
  // minus the back axis.
  position = add(position, scaled(unit(right), motion.translation[0] * scale));
  // Unit axes keep the step independent of any scale in the matrix: 100 counts at a scale of 0.01
  // move 1 unit.
  position = add(position, scaled(unit(up), motion.translation[1] * scale));
  position = add(position, scaled(unit(back), -motion.translation[2] * scale));
  Matrix moved = view;
  setColumn(moved, 0, right);
  setColumn(moved, 1, up);
  setColumn(moved, 2, back);
  setColumn(moved, 3, position);
  return moved;
}

// After this `device` is set, which the other methods rely on when they call it unchecked.
Navigation3D::Navigation3D(std::unique_ptr<Device> device_) : device(std::move(device_)) {
  if (!device) device = makeSpacenavDevice();
}

Navigation3D::~Navigation3D() { closeConnection(); }

void Navigation3D::openConnection() {
  if (open) return;
  // `open` is set after the device has answered, so a throw leaves the connection closed and the
  // call can be repeated.
  if (!device->open())
    throw std::runtime_error("Cannot create a connection to the 3DMouse: no 3D-mouse driver or device answers.");
  open = true;
}

void Navigation3D::closeConnection() {
  if (!open) return;
  device->close();
  open = false;
}

// The value must hold exactly the expected alternative, for example int64_t for the timing source.
// Another type, like an unknown name, changes nothing and gives kInvalidFunction.
uint32_t Navigation3D::writeLibraryProperty(std::string_view name, const Value& value) {
  if (name == "frame.timingSource") {
    if (const auto* source = std::get_if<int64_t>(&value)) {
      timingSource = *source;
      return kOk;
    }
  } else if (name == "frame.time") {
    if (const auto* time = std::get_if<double>(&value)) {
      frameTime = *time;
      // The write reports kOk whether or not the step moved the camera.
      step();
      return kOk;
    }
  } else if (name == "commands.tree") {
    if (const auto* tree = std::get_if<CommandSet>(&value)) {
      commands = *tree;
      return kOk;
    }
  } else if (name == "commands.activeSet") {
    if (const auto* set = std::get_if<std::string>(&value)) {
      activeSet = *set;
      return kOk;
    }
  }
  return kInvalidFunction;
}

void Navigation3D::step() {
  if (!open) return;
  Motion motion;
  // Polling consumes the motion, so it is not kept for a later step if the view is refused below.
  if (!device->poll(motion)) return;
  Value view;
  if (readProperty("view.affine", view) != kOk || !std::holds_alternative<Matrix>(view)) return;
  // A reference into `view`, which must stay unchanged until moveView has run.
  const Matrix& camera = std::get<Matrix>(view);
  Value pivot;
  const Point about = readProperty("pivot.position", pivot) == kOk && std::holds_alternative<Point>(pivot)
                          ? std::get<Point>(pivot)
                          : Point{camera[12], camera[13], camera[14]};
  writeProperty("view.affine", Value{moveView(camera, about, motion, kMotionScale)});
}

}  // namespace mouse3d
