// The view a file made elsewhere opens with: one without a camera (glTF,
// mesh cache) is framed in the middle of the picture wherever and however
// large it is; an FBX in centimetres is seen from its own camera, at the
// distance its units give. What a file holds that is not taken is logged.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <string>

#include "console_render.h"
#include "interchange_files.h"
#include "proxy_mesh_files.h"

namespace {

// How many pixels of `region` differ clearly from the background: the
// left end of their row (sky, ground or the horizon between them).
int pixelsOffBackground(const QImage& png, const QRect& region) {
  int off = 0;
  for (int y = region.top(); y <= region.bottom(); ++y) {
    const QColor background = png.pixelColor(0, y);
    for (int x = region.left(); x <= region.right(); ++x) {
      const QColor c = png.pixelColor(x, y);
      const int difference = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                             std::abs(c.blue() - background.blue());
      if (difference > 24) ++off;
    }
  }
  return off;
}

// An FBX cube of edge 100 centred at x = 150, and a camera of 40 degrees at
// z = 600 looking down -z (an FBX camera looks along its +x: turned 90
// degrees about y), in centimetres with Y up as such files come.
std::string fbxCubeAndCamera() {
  std::string vertices, indices;
  for (const auto& c : interchange_test::kCubeCorners) {
    for (int k = 0; k < 3; ++k) {
      vertices += (vertices.empty() ? "" : ",") + std::to_string(c[static_cast<size_t>(k)] * 50 + (k == 0 ? 150 : 0));
    }
  }
  for (const auto& q : interchange_test::kCubeQuads) {
    for (int k = 0; k < 4; ++k) {
      const int index = q[static_cast<size_t>(k)] - 1;
      indices += (indices.empty() ? "" : ",") + std::to_string(k == 3 ? -index - 1 : index);
    }
  }
  return interchange_test::fbxHead(1, "1") + R"(Objects:  {
	Geometry: 100, "Geometry::cube", "Mesh" {
		Vertices: *24 {
			a: )" + vertices + R"(
		}
		PolygonVertexIndex: *24 {
			a: )" + indices + R"(
		}
	}
	Model: 200, "Model::cube", "Mesh" {
		Version: 232
	}
	NodeAttribute: 300, "NodeAttribute::shot", "Camera" {
		Properties70:  {
			P: "FieldOfView", "FieldOfView", "", "A",40
		}
		TypeFlags: "Camera"
	}
	Model: 400, "Model::shot", "Camera" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,0,600
			P: "Lcl Rotation", "Lcl Rotation", "", "A",0,90,0
		}
	}
}
Connections:  {
	C: "OO",100,200
	C: "OO",200,0
	C: "OO",300,400
	C: "OO",400,0
}
)";
}

class OpenedFileView : public console_test::ConsoleRender {};

const QRect kMiddle(28, 20, 8, 8);
const QRect kRightEnd(60, 20, 4, 8);
// Where the FBX's camera sees its cube: right of the middle.
const QRect kRightOfMiddle(50, 20, 6, 8);

TEST_F(OpenedFileView, AFileWithoutACameraIsFramedAndOneWithACameraIsSeenFromIt) {
  // A 2 m glTF cube 40 m out along x and z, and a 2-unit mesh cache: the
  // default view 5 m behind the origin would see neither.
  writeText(home.filePath("far.gltf"), QByteArray::fromStdString(interchange_test::gltf(
                                           "0", R"("nodes": [{"name": "Box", "mesh": 0, "translation": [40, 0, 40]}],
"meshes": [{"primitives": [)" + interchange_test::gltfPrimitive(2, 0) + R"(]}],
"materials": [{"name": "grey", "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.2, 0.2, 1], "metallicFactor": 1}}])")));
  ASSERT_EQ(proxy_test::writeBoxFile(home.filePath("small.klmesh").toStdString(), {-1, -1, -1}, {1, 1, 1}), "");
  writeText(home.filePath("shot.fbx"), QByteArray::fromStdString(fbxCubeAndCamera()));
  struct Case {
    const char* file;
    QRect drawn;      // mostly off the background
    QRect empty;      // background
  };
  const Case cases[] = {
      {"far.gltf", kMiddle, kRightEnd},
      {"small.klmesh", kMiddle, kRightEnd},
      {"shot.fbx", kRightOfMiddle, kMiddle},
  };
  for (const Case& c : cases) {
    const QString image = home.filePath(QString(c.file) + ".png");
    QByteArray out;
    ASSERT_EQ(render(home.filePath(c.file), image, out), 0) << c.file << out.toStdString();
    const QImage png(image);
    ASSERT_EQ(png.size(), QSize(64, 48));
    keep(image, (std::string("opened_view_") + c.file + ".png").c_str());
    const int area = c.drawn.width() * c.drawn.height();
    EXPECT_GT(pixelsOffBackground(png, c.drawn), area * 3 / 4) << c.file;
    EXPECT_EQ(pixelsOffBackground(png, c.empty), 0) << c.file;
    // The glTF's metal is not taken, and the log says so.
    if (c.file == std::string("far.gltf")) {
      EXPECT_TRUE(log().contains("Scene 'far.gltf': 1 material(s) with metalness not taken")) << log().toStdString();
    }
  }
}

}  // namespace
