#pragma once
// Small interchange files the tests write: an OBJ cube with its MTL, glTF
// text with the cube in a base64 buffer (and images as data URIs), ASCII
// FBX with or without its unit and axis settings, and a Quake III archive
// (a zip holding the cube as a map and, if asked, its texture).
#include <zlib.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// A PNG of one colour.
inline std::string png(QColor colour, int size = 4) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The same as base64 text for a data URI.
inline std::string pngBase64(QColor colour, int size = 4) {
  return QByteArray::fromStdString(png(colour, size)).toBase64().toStdString();
}

namespace detail {

template <typename T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

}  // namespace detail

// A Quake III map (IBSP version 46) of the cube: six polygon faces of
// texture 0 (named `texture`, without extension) and no lightmap, each quad
// four vertices with uvs from 0 to 1 and the two triangles 0 1 2, 0 2 3.
inline std::string q3CubeMap(const std::string& texture) {
  using detail::put;
  std::string vertices, faces;
  for (size_t q = 0; q < kCubeQuads.size(); ++q) {
    const auto corner = [&](int i) { return kCubeCorners[static_cast<size_t>(kCubeQuads[q][static_cast<size_t>(i)] - 1)]; };
    const auto a = corner(0), b = corner(1), c = corner(2);
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
      for (const float f : corner(i)) put(vertices, f);
      for (const float f : uv[i]) put(vertices, f);
      for (int k = 0; k < 2; ++k) put(vertices, 0.0f);  // lightmap uv
      for (const float f : normal) put(vertices, f / 4.0f);
      put(vertices, uint32_t{0xFFFFFFFF});  // colour
    }
    // Texture, effect, type (polygon), first vertex, vertex count, first
    // mesh vertex, mesh vertex count, lightmap; then the lightmap's corner
    // and size, its origin and two axes, the normal and the patch size.
    for (const int32_t word : {0, -1, 1, static_cast<int32_t>(4 * q), 4, 0, 6, -1, 0, 0, 0, 0}) put(faces, word);
    for (int k = 0; k < 12; ++k) put(faces, k >= 9 ? normal[k - 9] / 4.0f : 0.0f);
    for (int k = 0; k < 2; ++k) put(faces, int32_t{0});
  }
  std::string meshVertices;
  for (const int32_t i : {0, 1, 2, 0, 2, 3}) put(meshVertices, i);
  std::string textures(64, '\0');
  std::copy_n(texture.begin(), std::min<size_t>(texture.size(), 63), textures.begin());
  for (int k = 0; k < 2; ++k) put(textures, int32_t{0});  // flags and contents
  // Lumps 1 textures, 10 vertices, 11 mesh vertices, 13 faces; the rest empty.
  std::vector<std::string> lumps(17);
  lumps[1] = textures;
  lumps[10] = vertices;
  lumps[11] = meshVertices;
  lumps[13] = faces;
  std::string map = "IBSP";
  put(map, int32_t{46});
  auto offset = static_cast<int32_t>(map.size() + 8 * lumps.size());
  for (const std::string& lump : lumps) {
    put(map, offset);
    put(map, static_cast<int32_t>(lump.size()));
    offset += static_cast<int32_t>(lump.size());
  }
  for (const std::string& lump : lumps) map += lump;
  return map;
}

// A zip archive of uncompressed entries; an entry whose method is not 0
// names a compression the reader cannot unpack; one with a claimed size
// says it unpacks to that many bytes.
struct ZipEntry {
  std::string name;
  std::string data;
  uint16_t method = 0;
  uint32_t claimedSize = 0;
};

inline std::string zipArchive(const std::vector<ZipEntry>& entries) {
  using detail::put;
  std::string archive, directory;
  for (const ZipEntry& e : entries) {
    const auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    const auto size = static_cast<uint32_t>(e.data.size());
    const auto nameSize = static_cast<uint16_t>(e.name.size());
    const auto local = static_cast<uint32_t>(archive.size());
    // Version 2.0, no flags, the method, time 0 and 1 January 1980.
    const auto common = [&](std::string& out) {
      put(out, uint16_t{20});
      put(out, uint16_t{0});
      put(out, e.method);
      put(out, uint16_t{0});
      put(out, uint16_t{0x21});
      put(out, crc);
      put(out, size);
      put(out, e.claimedSize ? e.claimedSize : size);
      put(out, nameSize);
      put(out, uint16_t{0});
    };
    put(archive, uint32_t{0x04034b50});
    common(archive);
    archive += e.name + e.data;
    put(directory, uint32_t{0x02014b50});
    put(directory, uint16_t{20});
    common(directory);
    for (int k = 0; k < 3; ++k) put(directory, uint16_t{0});  // comment, disk, internal attributes
    put(directory, uint32_t{0});                               // external attributes
    put(directory, local);
    directory += e.name;
  }
  const auto directoryStart = static_cast<uint32_t>(archive.size());
  archive += directory;
  put(archive, uint32_t{0x06054b50});
  put(archive, uint32_t{0});
  put(archive, static_cast<uint16_t>(entries.size()));
  put(archive, static_cast<uint16_t>(entries.size()));
  put(archive, static_cast<uint32_t>(directory.size()));
  put(archive, directoryStart);
  put(archive, uint16_t{0});
  return archive;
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

// The start of an ASCII FBX file: its header and global settings giving
// the up axis `upAxis` and, when `unitScale` is not empty, its centimetres
// per unit.
inline std::string fbxHead(int upAxis, const std::string& unitScale) {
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
  return text + "\t}\n}\n";
}

// An ASCII FBX file with one triangle and the settings of fbxHead.
// `model` holds extra lines of the triangle's Model block (its properties).
inline std::string fbx(int upAxis, const std::string& unitScale, const std::string& model = "") {
  std::string text = fbxHead(upAxis, unitScale);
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
