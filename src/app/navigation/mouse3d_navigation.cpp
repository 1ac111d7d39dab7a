/*
 * Answers the navigation library's property reads and writes by name, converting between its
 * matrices, boxes and points and the renderer's float transforms. enable opens the connection,
 * then writes the timing source and the command tree, both of which need that connection. Camera
 * pose lives in the renderer and field of view in the scene properties; only the pivot is held
 * here, between a write of its position and a write of its visibility. Reads and writes report
 * their outcome as status codes, while setup failures travel as exceptions that enable catches.
 */
#include "app/navigation/mouse3d_navigation.h"

#include <QKeyEvent>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/render/viewport/viewport_rendering.h"
#include "gui/commands/shortcut_bindings.h"
#include "kldx/render_log.h"
#include "props/scene_props.h"

namespace {

constexpr const char* kProfileName = "Morvo Pellorn";
// enable compares the start of an exception's text with this, so the two must stay the same or a
// missing driver is logged as a warning.
constexpr std::string_view kNoDriverMessage = "Cannot create a connection to the 3DMouse";

mouse3d::Point point(const KUtils::Vector& v) { return {v.x, v.y, v.z}; }

// Columns 0 to 2 are the axes and column 3 is the offset. Column 3 reads elements 12 to 14; the
// fourth element of each column is skipped.
KUtils::Vector vector(const mouse3d::Matrix& m, size_t column) {
  return {static_cast<float>(m[4 * column]), static_cast<float>(m[4 * column + 1]),
          static_cast<float>(m[4 * column + 2])};
}

// An id that the command table does not hold gets an empty title.
const char* commandTitle(int id) {
  for (const ShortcutCommand& command : shortcutCommands())
    if (command.id == id) return command.title;
  return "";
}

// Throwing lets enable handle a refused write like a failed connection: it logs the text and
// returns false.
void check(uint32_t result, const char* what) {
  if (result != mouse3d::kOk) throw std::runtime_error(std::string("The 3D mouse refused ") + what + ".");
}

}  // namespace

Mouse3DNavigation::Mouse3DNavigation(ViewportRendering& renderer_, SceneProps& sceneProps_, Host host_,
                                     std::unique_ptr<mouse3d::Device> device)
    : Navigation3D(std::move(device)), renderer(renderer_), sceneProps(sceneProps_), host(std::move(host_)) {}

// Ids 11 and 38 to 49 are left out, so 37 and 50 pass. The exported tree and the incoming commands
// both use this test, which keeps them in agreement.
bool Mouse3DNavigation::exportedCommand(int id) { return id >= 7 && id <= 55 && id != 11 && (id < 38 || id > 49); }

bool Mouse3DNavigation::enable() {
  try {
    // The profile name is set while the connection is closed, and a connection that was open is
    // opened again afterwards.
    if (profileName() != kProfileName) {
      const bool wasOpen = isOpen();
      closeConnection();
      setProfileName(kProfileName);
      if (wasOpen) openConnection();
    }
    if (!isOpen()) openConnection();
    // The flag survives a close and reopen, so enabling the same object again skips this write but
    // exports the commands anew. A refused write throws before the flag is set and is tried again
    // next time.
    if (!timingSourceWritten) {
      check(writeLibraryProperty("frame.timingSource", mouse3d::Value{int64_t{1}}), "the frame timing");
      timingSourceWritten = true;
    }
    exportCommands();
    return true;
  } catch (const std::exception& error) {
    const std::string_view message = error.what();
    if (message.starts_with(kNoDriverMessage))
      kldx::logInfo("%s", error.what());
    else
      kldx::logWarning("%s", error.what());
    return false;
  }
}

void Mouse3DNavigation::exportCommands() {
  mouse3d::CommandSet set{"Shortcuts", kProfileName, {}};
  check(writeLibraryProperty("commands.activeSet", mouse3d::Value{set.id}), "the command set");
  mouse3d::Category general{"General", kProfileName, {}};
  // Ids travel as decimal text, which writeProperty parses back when a button is pressed.
  for (int id = 7; id <= 55; ++id)
    if (exportedCommand(id)) general.commands.push_back({std::to_string(id), commandTitle(id)});
  set.categories.push_back(std::move(general));
  check(writeLibraryProperty("commands.tree", mouse3d::Value{std::move(set)}), "the command tree");
}

void Mouse3DNavigation::setNavigationProperty(std::string_view name, double value) {
  writeLibraryProperty(name, mouse3d::Value{value});
}

uint32_t Mouse3DNavigation::readProperty(std::string_view name, mouse3d::Value& value) {
  const ViewportRendering::CameraPose pose = renderer.renderCameraPose();
  if (name == "coordinateSystem" || name == "views.front") {
    // Z up: the library's Y-up world turned onto the scene's.
    value = pose.zUp ? mouse3d::Matrix{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}
                     : mouse3d::Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return mouse3d::kOk;
  }
  if (name == "view.affine") {
    const KUtils::Transform& t = pose.transform;
    value = mouse3d::Matrix{t.m.c0.x, t.m.c0.y, t.m.c0.z, 0, t.m.c1.x, t.m.c1.y, t.m.c1.z, 0,
                            t.m.c2.x, t.m.c2.y, t.m.c2.z, 0, t.offset.x, t.offset.y, t.offset.z, 1};
    return mouse3d::kOk;
  }
  if (name == "view.extents") {
    const QSize size = host.renderSize ? host.renderSize() : QSize();
    // The box is centred on the view axis: a 1920 by 1080 render spans -960 to 960 and -540 to
    // 540, with Z from minus the far clip to plus the near clip.
    const double w = size.width() / 2.0;
    const double h = size.height() / 2.0;
    const auto farClip = static_cast<float>(sceneProps.camClipFar());
    const auto nearClip = static_cast<float>(sceneProps.camClipNear());
    value = mouse3d::Box{{-w, -h, -static_cast<double>(farClip)}, {w, h, static_cast<double>(nearClip)}};
    return mouse3d::kOk;
  }
  if (name == "view.fov") {
    value = sceneProps.camFov();
    return mouse3d::kOk;
  }
  if (name == "view.rotatable") {
    value = true;
    return mouse3d::kOk;
  }
  if (name == "model.extents") {
    // An empty scene has no extents to navigate by.
    const std::optional<ViewportRendering::Bounds> scene = renderer.sceneBounds();
    if (!scene) return mouse3d::kNoDataAvailable;
    value = mouse3d::Box{point(scene->min), point(scene->max)};
    return mouse3d::kOk;
  }
  if (name == "selection.empty") {
    value = !renderer.selectionBounds().has_value();
    return mouse3d::kOk;
  }
  if (name == "selection.extents") {
    const std::optional<ViewportRendering::Bounds> selected = renderer.selectionBounds();
    if (!selected) return mouse3d::kNoDataAvailable;
    // The result is a cube around the selection's bounding sphere: bounds of 2 by 4 by 4 have a
    // diagonal of 6, so the radius is 3 and each side is 6.
    const KUtils::Vector centre = (selected->min + selected->max) * 0.5f;
    const float radius = KUtils::length(selected->max - selected->min) * 0.5f;
    const KUtils::Vector half{radius, radius, radius};
    value = mouse3d::Box{point(centre - half), point(centre + half)};
    return mouse3d::kOk;
  }
  if (name == "pivot.position") {
    value = pivot;
    return mouse3d::kOk;
  }
  if (name == "pivot.visible") {
    value = renderer.navigationDisplayMode() != -1;
    return mouse3d::kOk;
  }
  if (name == "hit.lookat") {
    const QSize size = host.renderSize ? host.renderSize() : QSize();
    // The ray goes through the middle pixel, 960, 540 for a 1920 by 1080 render.
    const ViewportRendering::NavigationPick pick = renderer.pickNavigationRay(size.width() / 2, size.height() / 2);
    if (!pick.hit) return mouse3d::kNoDataAvailable;
    value = point(*pick.hit);
    return mouse3d::kOk;
  }
  // A known name without data, kept apart from the unknown names that end in kInvalidFunction.
  if (name == "view.target") return mouse3d::kNoDataAvailable;
  return mouse3d::kInvalidFunction;
}

uint32_t Mouse3DNavigation::writeProperty(std::string_view name, const mouse3d::Value& value) {
  if (name == "view.affine") {
    // A value of another type is refused before anything changes; the other writable properties do
    // the same.
    const auto* m = std::get_if<mouse3d::Matrix>(&value);
    if (!m) return mouse3d::kInvalidFunction;
    const KUtils::Transform transform{{vector(*m, 0), vector(*m, 1), vector(*m, 2)}, vector(*m, 3)};
    // The matrix brings no separate roll value, so the camera's current one is passed on with the
    // new transform.
    renderer.placeCamera(transform, renderer.renderCameraPose().rollDegrees);
    if (host.used) host.used(Use::Navigation);
    return mouse3d::kOk;
  }
  if (name == "view.fov") {
    const auto* fov = std::get_if<double>(&value);
    if (!fov) return mouse3d::kInvalidFunction;
    if (*fov != sceneProps.camFov()) sceneProps.setCamFov(*fov);
    return mouse3d::kOk;
  }
  if (name == "pivot.position") {
    const auto* at = std::get_if<mouse3d::Point>(&value);
    if (!at) return mouse3d::kInvalidFunction;
    // Only stored: the display takes the position at the next write of pivot.visible.
    pivot = *at;
    return mouse3d::kOk;
  }
  if (name == "pivot.visible") {
    const auto* visible = std::get_if<bool>(&value);
    if (!visible) return mouse3d::kInvalidFunction;
    const KUtils::Vector at{static_cast<float>(pivot[0]), static_cast<float>(pivot[1]), static_cast<float>(pivot[2])};
    // Mode -1 hides the pivot, the same value readProperty tests for.
    renderer.setNavigationDisplay(*visible ? 1 : -1, at);
    return mouse3d::kOk;
  }
  if (name == "commands.activeCommand") {
    // Only the decimal text of an exported command runs anything.
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return mouse3d::kInvalidFunction;
    int id = 0;
    const char* const end = text->data() + text->size();
    const auto [stop, failure] = std::from_chars(text->data(), end, id);
    // Parsing must reach the end of the text: "12" passes, while "12a", "11" and empty text are
    // acknowledged with kOk and run nothing.
    if (text->empty() || failure != std::errc() || stop != end || !exportedCommand(id)) return mouse3d::kOk;
    const int key = host.commandKey ? host.commandKey(id) & ~static_cast<int>(Qt::KeyboardModifierMask) : 0;
    if (key <= 0 || !host.keyInput) return mouse3d::kOk;
    // One command write stands for a whole keystroke, so a release follows the press and the
    // handler is not left with the key held.
    const QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), false);
    host.keyInput(press);
    const QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), false);
    host.keyInput(release);
    if (host.used) host.used(Use::Command);
    return mouse3d::kOk;
  }
  if (name == "view.target" || name == "pointer.position" || name == "keyPress" || name == "keyRelease")
    return mouse3d::kInvalidOperation;
  return mouse3d::kInvalidFunction;
}
