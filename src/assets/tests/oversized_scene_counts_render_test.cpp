// Scene files whose counts claim billions of elements: a subdivision level
// and a smoothed mesh's subdivisions of 2^31 - 1, and a face naming vertex
// 2^31 - 1 of a four-vertex mesh. The console program renders each without
// reading past the mesh or allocating what the counts claim.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QString>

#include <sys/resource.h>

#include "console_render.h"

namespace {

class OversizedSceneCountsRender : public console_test::ConsoleRender {
 protected:
  // A lit quad (faces ending in `lastIndex`, with `meshExtras`) shown as
  // `shownGeometry`, after the plug-ins `more`.
  static QByteArray quadScene(const char* lastIndex, const char* meshExtras, const char* more, const char* shownGeometry) {
    return QString(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,6]}, "fov": 0.9}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,1, 0,0,8]}, "intensity": 4}},
{"type": "BRDFDiffuse", "name": "brdf", "params": {"color": {"color": [0.5, 0.5, 0.5]}}},
{"type": "MtlSingleBRDF", "name": "mtl", "params": {"brdf": {"plugin": "brdf"}}},
{"type": "GeomStaticMesh", "name": "quad", "params": {"vertices": {"vectors": [[-1,-1,0], [1,-1,0], [1,1,0], [-1,1,0]]},
  "faces": {"ints": [0, 1, 2, 0, 2, %1]}%2}},
%3
{"type": "Node", "name": "shown", "params": {"geometry": {"plugin": "%4"}, "material": {"plugin": "mtl"}}}]})")
        .arg(lastIndex, meshExtras, more, shownGeometry)
        .toUtf8();
  }
};

TEST_F(OversizedSceneCountsRender, CountsClaimingBillionsRenderWithinBoundedMemory) {
  struct Case {
    const char* name;
    QByteArray scene;
  };
  const Case cases[] = {
      {"subdivision level", quadScene("3", R"(, "osd_subdiv_enable": 1, "osd_subdiv_level": 2147483647)", "", "quad")},
      {"smoothed subdivisions",
       quadScene("3", "",
                 R"({"type": "GeomStaticSmoothedMesh", "name": "smooth", "params": {"mesh": {"plugin": "quad"}, )"
                 R"("max_subdivs": 2147483647, "use_globals": 0}},)",
                 "smooth")},
      {"face index", quadScene("2147483647", "", "", "quad")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString scene = home.filePath("claims.klscene");
    writeText(scene, c.scene);
    const QString image = home.filePath("claims.png");
    QByteArray out;
    EXPECT_EQ(render(scene, image, out), 0) << out.toStdString();
    EXPECT_EQ(QImage(image).size(), QSize(64, 48));
    EXPECT_TRUE(log().contains("Snapshot rendered in")) << log().toStdString();
  }
  // The largest run stayed near the program's own size (about 0.75 GB
  // with the sanitizers), far from the billions of faces claimed.
  rusage children{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(children.ru_maxrss, 3L * 1024 * 1024) << children.ru_maxrss << " KB";
}

}  // namespace
