#pragma once
// Small interchange files the tests write: an OBJ cube with its MTL, glTF
// text with the cube in a base64 buffer (and images as data URIs), and
// ASCII FBX with or without its unit and axis settings.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace interchange_test {

// A cube from -1 to 1 whose faces are the six quads below (1-based).
inline constexpr std::array<std::array<int, 4>, 6> kCubeQuads{
    {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}}};
inline constexpr std::array<std::array<float, 3>, 8> kCubeCorners{
    {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}};

// The cube as OBJ faces, one "usemtl" per entry of `materials` taking two
// quads each in turn (empty: none), after "mtllib" `mtl`.
inline std::string objCube(const std::string& mtl, std::initializer_list<const char*> materials = {}) {
  std::string text = mtl.empty() ? "" : "mtllib " + mtl + "\n";
  text += "o Cube\n";
  for (const auto& c : kCubeCorners) {
    text += "v " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
  }
  const size_t groups = materials.size();
  for (size_t q = 0; q < kCubeQuads.size(); ++q) {
    if (groups && q % (kCubeQuads.size() / groups) == 0) {
      text += std::string("usemtl ") + materials.begin()[q / (kCubeQuads.size() / groups)] + "\n";
    }
    const auto& f = kCubeQuads[q];
    text += "f " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " + std::to_string(f[2]) + " " +
            std::to_string(f[3]) + "\n";
  }
  return text;
}

// A PNG of one colour, as base64 text for a data URI.
inline std::string pngBase64(QColor colour, int size = 4) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

// The glTF buffer: positions (accessor 0), UVs (1), all 36 indices (2),
// the first 18 (3) and the last 18 (4), as a data URI.
inline std::string gltfBuffers() {
  QByteArray data;
  for (const auto& c : kCubeCorners) data.append(reinterpret_cast<const char*>(c.data()), 12);
  // Assimp drops texture coordinates that are all the same.
  for (const auto& c : kCubeCorners) {
    const float uv[2] = {0.25f + 0.25f * c[0], 0.25f + 0.25f * c[1]};
    data.append(reinterpret_cast<const char*>(uv), 8);
  }
  for (const auto& f : kCubeQuads) {
    for (const int corner : {f[0], f[1], f[2], f[0], f[2], f[3]}) {
      const uint16_t index = static_cast<uint16_t>(corner - 1);
      data.append(reinterpret_cast<const char*>(&index), 2);
    }
  }
  const std::string uri = "data:application/octet-stream;base64," + data.toBase64().toStdString();
  return R"("buffers": [{"byteLength": )" + std::to_string(data.size()) + R"(, "uri": ")" + uri + R"("}],
"bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 96}, {"buffer": 0, "byteOffset": 96, "byteLength": 64},
  {"buffer": 0, "byteOffset": 160, "byteLength": 72}],
"accessors": [
  {"bufferView": 0, "componentType": 5126, "count": 8, "type": "VEC3", "min": [-1, -1, -1], "max": [1, 1, 1]},
  {"bufferView": 1, "componentType": 5126, "count": 8, "type": "VEC2"},
  {"bufferView": 2, "componentType": 5123, "count": 36, "type": "SCALAR"},
  {"bufferView": 2, "byteOffset": 0, "componentType": 5123, "count": 18, "type": "SCALAR"},
  {"bufferView": 2, "byteOffset": 36, "componentType": 5123, "count": 18, "type": "SCALAR"}])";
}

// One primitive of the cube drawing index accessor `indices` with `material`.
inline std::string gltfPrimitive(int indices, int material) {
  return R"({"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": )" + std::to_string(indices) +
         R"(, "material": )" + std::to_string(material) + "}";
}

// A glTF document: the scene's root node list, then the named arrays given
// as JSON text ("nodes", "meshes", "materials" and any further ones).
inline std::string gltf(const std::string& roots, const std::string& arrays) {
  return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [)" + roots + "]}],\n" + arrays +
         ",\n" + gltfBuffers() + "}";
}

// An ASCII FBX file with one triangle whose global settings give the up
// axis `upAxis` and, when `unitScale` is not empty, its centimetres per unit.
// `model` holds extra lines of the triangle's Model block (its properties).
inline std::string fbx(int upAxis, const std::string& unitScale, const std::string& model = "") {
  std::string text = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",)" + std::to_string(upAxis) + "\n";
  if (!unitScale.empty()) text += "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\"," + unitScale + "\n";
  text += "\t}\n}\n";
  text += R"(Objects:  {
	Geometry: 100, "Geometry::triangle", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,1,0,0,0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
	}
	Model: 200, "Model::triangle", "Mesh" {
		Version: 232
)" + model + R"(	}
}
Connections:  {
	C: "OO",100,200
	C: "OO",200,0
}
)";
  return text;
}

}  // namespace interchange_test
