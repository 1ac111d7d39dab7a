// Image files whose headers claim an enormous size, used as a scene's
// texture: the console program refuses each with a message in its log and
// still renders the scene, without allocating the claimed size.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <zlib.h>

#include "console_render.h"

namespace {

// Puts the least significant byte first whatever the host's byte order, as EXR stores its numbers:
// 1000000 (0x000F4240) becomes 40 42 0F 00.
QByteArray littleEndian32(int32_t value) {
  QByteArray bytes(4, '\0');
  qToLittleEndian(value, bytes.data());
  return bytes;
}

// PNG stores its numbers big-endian. The length counts `data` alone, while the checksum covers the
// type and the data, so an empty IEND has length 0 and still a checksum over its four letters.
QByteArray pngChunk(const char* type, const QByteArray& data) {
  QByteArray length(4, '\0'), crc(4, '\0');
  qToBigEndian(static_cast<uint32_t>(data.size()), length.data());
  const QByteArray typed = QByteArray(type) + data;
  qToBigEndian(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()),
                                           static_cast<uInt>(typed.size()))),
               crc.data());
  return length + typed + crc;
}

// A PNG of `side` x `side` RGBA pixels with one tiny image chunk.
QByteArray oversizedPng(uint32_t side) {
  // Width and height take the first eight bytes; the last three stay zero: deflate compression,
  // the standard filter method and no interlacing.
  QByteArray header(13, '\0');
  qToBigEndian(side, header.data());
  qToBigEndian(side, header.data() + 4);
  header[8] = 8;  // bits per sample
  header[9] = 6;  // RGBA
  // qCompress puts a four-byte length before the zlib stream, which PNG does not have, so mid(4)
  // cuts it off. The stream unpacks to 64 bytes, while one row of a 1000000-pixel side needs
  // 4000001.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4)) +
         pngChunk("IEND", {});
}

// The name and the type each end in a zero byte, and the size that follows counts the value alone.
QByteArray exrAttribute(const char* name, const char* type, const QByteArray& value) {
  return QByteArray(name) + '\0' + QByteArray(type) + '\0' + littleEndian32(static_cast<int32_t>(value.size())) + value;
}

// A scan-line EXR whose data window is `side` x `side` half-float RGB.
QByteArray oversizedExr(int32_t side) {
  // Each channel is its name, pixel type 1 (half), four bytes left zero, and a sampling step of 1
  // in x and y. The names go in alphabetical order, and an empty name ends the list.
  QByteArray channels;
  for (const char* name : {"B", "G", "R"})
    channels += QByteArray(name) + '\0' + littleEndian32(1) + QByteArray(4, '\0') + littleEndian32(1) + littleEndian32(1);
  channels += '\0';
  // The corners are inclusive, so a side of 1000000 ends at 999999.
  const QByteArray window = littleEndian32(0) + littleEndian32(0) + littleEndian32(side - 1) + littleEndian32(side - 1);
  QByteArray one(4, '\0');
  qToLittleEndian(1.0f, one.data());
  // The explicit 8 keeps the zero bytes of the version field, at which a plain C string would end.
  // The lone zero after the last attribute closes the header; the 128 bytes behind it have room
  // for 16 line offsets, not one for each claimed line.
  return QByteArray("\x76\x2f\x31\x01\x02\x00\x00\x00", 8) + exrAttribute("channels", "chlist", channels) +
         exrAttribute("compression", "compression", QByteArray(1, '\0')) + exrAttribute("dataWindow", "box2i", window) +
         exrAttribute("displayWindow", "box2i", window) + exrAttribute("lineOrder", "lineOrder", QByteArray(1, '\0')) +
         exrAttribute("pixelAspectRatio", "float", one) + exrAttribute("screenWindowCenter", "v2f", QByteArray(8, '\0')) +
         exrAttribute("screenWindowWidth", "float", one) + '\0' + QByteArray(128, '\0');
}

class OversizedImageHeaderRender : public console_test::ConsoleRender {
 protected:
  // A lit quad textured with `texture`.
  static QByteArray texturedQuad(const QString& texture) {
    // The path goes into the JSON as it is, so it must hold no quotes or backslashes.
    return QString(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1,0,0, 0,1,0, 0,0,1, 0,0,6]}, "fov": 0.9}},
{"type": "LightRectangle", "name": "key", "params": {"transform": {"transform": [2,0,0, 0,2,0, 0,0,1, 0,0,8]}, "intensity": 4}},
{"type": "BitmapBuffer", "name": "file", "params": {"file": "%1"}},
{"type": "TexBitmap", "name": "bitmap", "params": {"bitmap": {"plugin": "file"}}},
{"type": "BRDFKeloMtl", "name": "brdf", "params": {"diffuse": {"plugin": "bitmap"}}},
{"type": "MtlSingleBRDF", "name": "mtl", "params": {"brdf": {"plugin": "brdf"}}},
{"type": "GeomStaticMesh", "name": "quad", "params": {
  "vertices": {"vectors": [[-1,-1,0], [1,-1,0], [1,1,0], [-1,1,0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]},
  "map_channels": {"list": [{"list": [1, {"vectors": [[0,0,0], [1,0,0], [1,1,0], [0,1,0]]}, {"ints": [0, 1, 2, 0, 2, 3]}]}]}}},
{"type": "Node", "name": "shown", "params": {"geometry": {"plugin": "quad"}, "material": {"plugin": "mtl"}}}]})")
        .arg(texture)
        .toUtf8();
  }
};

TEST_F(OversizedImageHeaderRender, ATextureClaimingTerabytesIsRefusedAndTheSceneStillRenders) {
  struct Case {
    const char* file;
    QByteArray contents;
  };
  // At four bytes a pixel the first claims 4 TB; the second, with the largest side PNG permits,
  // claims just under 2^64 bytes, more than a signed 64-bit size can hold.
  const Case cases[] = {{"wide.png", oversizedPng(1000000)},
                        {"deep.png", oversizedPng(0x7fffffff)},
                        {"wide.exr", oversizedExr(1000000)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString texture = home.filePath(c.file);
    writeText(texture, c.contents);
    const QString scene = home.filePath("quad.klscene");
    writeText(scene, texturedQuad(texture));
    const QString image = home.filePath("quad.png");
    QByteArray out;
    // A refused texture does not fail the run: the exit code stays 0.
    EXPECT_EQ(render(scene, image, out), 0) << out.toStdString();
    EXPECT_TRUE(log().contains(QString("Loading '%1' failed").arg(texture).toUtf8())) << log().toStdString();
    // An unreadable image loads as a null QImage of size 0 x 0, which fails here too.
    EXPECT_EQ(QImage(image).size(), QSize(64, 48));
  }
}

}  // namespace
