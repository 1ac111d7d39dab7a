// A scatter made from the window's creation bar on a private X display:
// with a ground linked as its target and a hidden red box as its model, its
// copies show in the viewport. The window is photographed for a person to
// look at.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include <string>

#include "app/core_viewport_rendering.h"
#include "graph/kldx_graph.h"
#include "gui/panels/main_window_panels.h"
#include "gui/widgets/viewport_widget.h"
#include "kldx/hub/tirsel_core.h"
#include "kldx/objects/instance_record_pool.h"
#include "kldx/objects/movable_object.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_rendering.h"
#include "props/kldx_property.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// A grey ground seen from above and a red box kept out of the view.
constexpr const char* kGroundAndBox = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 14, 0]}, "fov": 1.0}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "BRDFDiffuse", "name": "grey_brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
{"type": "MtlSingleBRDF", "name": "grey", "params": {"brdf": {"plugin": "grey_brdf"}}},
{"type": "BRDFDiffuse", "name": "red_brdf", "params": {"color": {"color": [0.9, 0.05, 0.05]}}},
{"type": "MtlSingleBRDF", "name": "red", "params": {"brdf": {"plugin": "red_brdf"}}},
{"type": "GeomStaticMesh", "name": "plane", "params": {"vertices": {"vectors": [[-6, 0, -6], [6, 0, -6], [6, 0, 6], [-6, 0, 6]]}, "faces": {"ints": [0, 2, 1, 0, 3, 2]}}},
{"type": "GeomStaticMesh", "name": "box", "params": {"vertices": {"vectors": [[-0.4, 0, -0.4], [0.4, 0, -0.4], [-0.4, 0, 0.4], [0.4, 0, 0.4], [-0.4, 0.5, -0.4], [0.4, 0.5, -0.4], [-0.4, 0.5, 0.4], [0.4, 0.5, 0.4]]}, "faces": {"ints": [0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3]}}},
{"type": "Node", "name": "ground", "params": {"geometry": {"plugin": "plane"}, "material": {"plugin": "grey"}}},
{"type": "Node", "name": "box_model", "params": {"geometry": {"plugin": "box"}, "material": {"plugin": "red"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 40]}}}
]}
)";

// The scene goes in through the Open Scene dialog and the scatter through its creation action, but
// the links and settings are written straight into the graph and property list. The helpers then
// look at the outcome from two sides: placedCopies reads the scatter's instance records, redPixels
// the picture in the viewport.
class WindowScatterTest : public WindowAppTest {
 protected:
  kldx::Scene& scene() {
    auto* core = dynamic_cast<CoreViewportRendering*>(renderer);
    // The cast is to a reference, so a scene of another type throws std::bad_cast here instead of
    // handing back null.
    return dynamic_cast<kldx::SceneRenderingAdapter&>(*core->core().scene).scene();
  }
  int32_t nodeNamed(const char* name) {
    // The lowest matching id wins when a name occurs twice, and -1 means no match. A node without
    // a name gives a null ptr(), which must be tested before the std::string is built.
    for (int32_t id = 0; id < scene().tree.nodeCount(); ++id)
      if (const KUtils::CharString own = scene().tree.getName(id); own.ptr() && std::string(own.ptr()) == name) return id;
    return -1;
  }
  int32_t scatterNode() {
    for (int32_t id = 0; id < scene().tree.nodeCount(); ++id)
      if (const kldx::MovableObject* object = scene().tree.getObject(id); object && object->kind() == 2) return id;
    return -1;
  }
  // The node must hold an object, as the result of getObject is used unchecked; the test asserts
  // the id from scatterNode first.
  int placedCopies(int32_t id) {
    int placed = 0;
    for (const kldx::InstanceRecord* r = scene().tree.getObject(id)->instances(); r; r = r->next)
      placed += r->instanceId >= 0;
    return placed;
  }
  static int redPixels(const QImage& image) {
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Grey and white have equal channels, a difference of 0, so the ground and sky add
        // nothing. The margin of 60 leaves room for slight tints.
        red += c.red() > c.green() + 60;
      }
    return red;
  }
};

TEST_F(WindowScatterTest, AScatterFromTheCreationBarScattersItsLinkedModelOverItsTarget) {
  const QString path = QDir(PELLORN_SCRATCH_DIR).filePath(QStringLiteral("window_scatter.klscene"));
  {
    // The inner scope closes the file, which flushes the text to disk before the program opens it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(kGroundAndBox);
  }
  // The answer has to be set before the menu entry is triggered, since it is given to the next
  // dialog shown.
  chooseFile(path);
  trigger("File", "Open Scene...");
  runFor(300);
  const int32_t ground = nodeNamed("ground");
  const int32_t box = nodeNamed("box_model");
  ASSERT_GE(ground, 0);
  ASSERT_GE(box, 0);
  // With no scatter in the scene yet, the one found after the click must come from the creation
  // action.
  EXPECT_LT(scatterNode(), 0);

  QAction* create = nullptr;
  for (const auto& [action, kind] : window->panelWidgets().creation.objects)
    if (kind == 2) create = action;
  ASSERT_NE(create, nullptr);
  create->trigger();
  runFor(100);
  const int32_t scatter = scatterNode();
  ASSERT_GE(scatter, 0);

  // What the scatter panel's pickers and fields do: the ground as target,
  // the box as model, a hundred copies scattered at random.
  kldx::Graph& graph = scene().nodeGraph;
  // The null parameter name makes the node itself the source; the scatter's "targets" is the
  // receiving end.
  graph.connect({kldx::Graph::kMovable, ground, nullptr}, {kldx::Graph::kMovable, scatter, "targets"},
                kldx::Graph::kFlagProgram);
  graph.connect({kldx::Graph::kMovable, box, nullptr}, {kldx::Graph::kMovable, scatter, "models"},
                kldx::Graph::kFlagProgram);
  kldx::PropertyList& settings = *scene().tree.getObject(scatter)->properties();
  settings.find("common.scatteringSelection")->setValue(kldx::Variant(int32_t{66}));
  settings.find("surfaceScattering.mode")->setValue(kldx::Variant(int32_t{26}));
  settings.find("surfaceScattering.randomScattering.instanceCount")->setValue(kldx::Variant(int32_t{100}));

  const QDeadlineTimer placed(5000);
  while (placedCopies(scatter) < 100 && !placed.hasExpired()) runFor(50);
  // The wait also ends above 100, so the exact count is checked afresh here.
  EXPECT_EQ(placedCopies(scatter), 100);
  // The copies show red in the view within a few frames; the model itself
  // is out of it.
  const auto enoughRed = [&] {
    const QImage view = window->viewport()->frame();
    // More than a fiftieth of the view must be red: for 1000 x 500 pixels, over 10000. The frame
    // can still be null, which counts as not yet.
    return !view.isNull() && redPixels(view) > view.width() * view.height() / 50;
  };
  const QDeadlineTimer shown(10000);
  while (!enoughRed() && !shown.hasExpired()) runFor(100);
  // A failure here doesn't end the test, so the photograph is still taken to show what went wrong.
  EXPECT_TRUE(enoughRed());
  runFor(200);
  // Saving an image creates no folders; mkpath also succeeds when the folder is already there.
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  const QString shot = QStringLiteral(PELLORN_SHOTS_DIR "/scatter_window.png");
  EXPECT_TRUE(window->grab().save(shot)) << shot.toStdString();
}

}  // namespace
