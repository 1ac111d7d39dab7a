// The review session's pin file: good files give their types in order,
// malformed ones are refused or their bad entries skipped, and the icons of
// the kept types go to the renderer side by side in one atlas.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <vector>

#include "../../app/tests/app_fixture.h"
#include "services/dalmo_pin_types.h"

namespace {
namespace pin_file_tests {

class DalmoPinTypesTest : public testing::Test {
 protected:
  QString write(const QByteArray& text, const QString& name = QStringLiteral("pins.json")) const {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
  }
  QString icon(const QString& name, QSize size, QColor colour) const {
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(colour);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
  }
  QTemporaryDir dir;
};

// Keeps what the atlas upload hands over.
struct AtlasRecorder : FakeRenderer {
  AtlasRecorder() : FakeRenderer(std::make_shared<Calls>()) {}
  bool setDalmoPinAtlas(const QByteArray& png, QSize iconSize, std::vector<int32_t>& types) override {
    atlas = QImage::fromData(png, "PNG");
    size = iconSize;
    ids = types;
    ++calls;
    return true;
  }
  QImage atlas;
  QSize size;
  std::vector<int32_t> ids;
  int calls = 0;
};

TEST_F(DalmoPinTypesTest, GoodAndMalformedFiles) {
  struct Case {
    const char* name;
    QByteArray text;
    bool valid;
    std::vector<int32_t> ids;
    std::vector<QString> paths;
  };
  const Case cases[] = {
      {"two types", R"({"pins": [{"type_id": 4, "image_path": "a.png"}, {"type_id": -2, "image_path": "b.png"}]})",
       true, {4, -2}, {"a.png", "b.png"}},
      {"no pins yet", R"({"pins": []})", true, {}, {}},
      {"an id met again keeps the first", R"({"pins": [{"type_id": 1, "image_path": "a.png"},
        {"type_id": 1, "image_path": "b.png"}]})", true, {1}, {"a.png"}},
      {"entries that are not objects", R"({"pins": [3, "x", null, [1], {"type_id": 5, "image_path": "c.png"}]})",
       true, {5}, {"c.png"}},
      {"ids that are not whole 32-bit numbers",
       R"({"pins": [{"type_id": "4", "image_path": "a.png"}, {"type_id": 1.5, "image_path": "b.png"},
        {"type_id": 4294967296, "image_path": "c.png"}, {"type_id": true, "image_path": "d.png"},
        {"image_path": "e.png"}, {"type_id": 2147483647, "image_path": "f.png"}]})",
       true, {2147483647}, {"f.png"}},
      {"image paths missing, empty or not text",
       R"({"pins": [{"type_id": 1}, {"type_id": 2, "image_path": ""}, {"type_id": 3, "image_path": 7},
        {"type_id": 4, "image_path": "d.png"}]})",
       true, {4}, {"d.png"}},
      {"not JSON", "pins: 4", false, {}, {}},
      {"cut short", R"({"pins": [{"type_id": 4, "image_pa)", false, {}, {}},
      {"a list at the top", R"([{"type_id": 4, "image_path": "a.png"}])", false, {}, {}},
      {"no pins list", R"({"pin": [{"type_id": 4, "image_path": "a.png"}]})", false, {}, {}},
      {"pins not a list", R"({"pins": {"type_id": 4, "image_path": "a.png"}})", false, {}, {}},
      {"empty file", "", false, {}, {}},
      {"binary", QByteArray("\x00\xff\xfe{\x01", 5), false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DalmoPinTypes types(write(c.text));
    EXPECT_EQ(types.isValid(), c.valid);
    EXPECT_EQ(types.typeIds(), c.ids);
    EXPECT_EQ(types.iconPaths(), c.paths);
  }
}

TEST_F(DalmoPinTypesTest, MissingAndOversizedFilesAreRefused) {
  EXPECT_FALSE(DalmoPinTypes(dir.filePath(QStringLiteral("absent.json"))).isValid());
  EXPECT_FALSE(DalmoPinTypes(dir.path()).isValid());
  // Valid JSON, but past the size a pin file has: not read.
  QByteArray big = R"({"pins": [{"type_id": 4, "image_path": "a.png"}], "padding": ")";
  big += QByteArray(1 << 20, 'x');
  big += "\"}";
  const DalmoPinTypes oversized(write(big));
  EXPECT_FALSE(oversized.isValid());
  EXPECT_TRUE(oversized.typeIds().empty());
  // An empty path loads nothing.
  EXPECT_FALSE(DalmoPinTypes(QString()).isValid());
}

// Icons that cannot be read, or differ in size from the first one, drop
// their types; the others stand side by side, scaled to the render size.
TEST_F(DalmoPinTypesTest, TheAtlasHoldsTheReadableIconsOfOneSize) {
  const QString red = icon(QStringLiteral("red.png"), QSize(40, 20), Qt::red);
  const QString blue = icon(QStringLiteral("blue.png"), QSize(40, 20), Qt::blue);
  const QString other = icon(QStringLiteral("other.png"), QSize(10, 10), Qt::green);
  const QString broken = write("not an image", QStringLiteral("broken.png"));
  DalmoPinTypes types(write(QStringLiteral(R"({"pins": [{"type_id": 1, "image_path": "%1"},
      {"type_id": 2, "image_path": "%2"}, {"type_id": 3, "image_path": "%3"}, {"type_id": 4, "image_path": "%4"},
      {"type_id": 5, "image_path": "%5"}]})")
                                .arg(red, broken, other, dir.filePath(QStringLiteral("absent.png")), blue)
                                .toUtf8()));
  ASSERT_TRUE(types.isValid());
  AtlasRecorder renderer;
  types.uploadIconAtlas(renderer, 960, 540);
  ASSERT_EQ(renderer.calls, 1);
  EXPECT_EQ(renderer.ids, (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(renderer.size, QSize(20, 10));
  ASSERT_EQ(renderer.atlas.size(), QSize(40, 10));
  EXPECT_EQ(QColor(renderer.atlas.pixel(5, 5)), QColor(Qt::red));
  EXPECT_EQ(QColor(renderer.atlas.pixel(35, 5)), QColor(Qt::blue));
}

// Before the render has a size the icons go as they are drawn, so the
// renderer knows the types before the first frame.
TEST_F(DalmoPinTypesTest, WithoutARenderSizeTheIconsGoAtTheirOwnSize) {
  const QString red = icon(QStringLiteral("red.png"), QSize(40, 20), Qt::red);
  DalmoPinTypes types(write(QStringLiteral(R"({"pins": [{"type_id": 9, "image_path": "%1"}]})").arg(red).toUtf8()));
  AtlasRecorder renderer;
  types.uploadIconAtlas(renderer, -1, -1);
  ASSERT_EQ(renderer.calls, 1);
  EXPECT_EQ(renderer.ids, (std::vector<int32_t>{9}));
  EXPECT_EQ(renderer.size, QSize(40, 20));
}

// A file whose icons are all unreadable hands the renderer nothing.
TEST_F(DalmoPinTypesTest, NoReadableIconGivesNoAtlas) {
  DalmoPinTypes types(write(R"({"pins": [{"type_id": 1, "image_path": "/nonexistent/a.png"}]})"));
  ASSERT_TRUE(types.isValid());
  AtlasRecorder renderer;
  types.uploadIconAtlas(renderer, 1920, 1080);
  EXPECT_EQ(renderer.calls, 0);
  EXPECT_TRUE(types.typeIds().empty());
}

}  // namespace pin_file_tests
}  // namespace
