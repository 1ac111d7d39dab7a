/*
 * Checks how the view camera is written to a configuration and read back, with real SceneProps
 * reached by property name. setNonDefaults moves the listed keys off their defaults, savedCamera
 * turns the properties into text, and the tests load such a text or a handwritten one into other
 * properties. A key missing from kCameraKeys is neither moved nor compared, so a new camera
 * property has to be added there to be covered. The last test replaces one member at a time and
 * watches both the log and the field of view.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QMetaProperty>

#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include <string>
#include <vector>

#include "kldx/config/config_load.h"
#include "kldx/config/config_save.h"
#include "kldx/config/tests/config_fixture.h"
#include "props/scene_props.h"

namespace kldx::config_test {
namespace {

// The scene properties a configuration keeps for the view camera.
const std::vector<const char*> kCameraKeys = {
    "camType",          "camFov",           "camOrthoWidth",        "camUseFov",        "camFilmGateMM",
    "camFocalLengthMM", "camZoomFactor",    "camVertTilt",          "camHorTilt",       "camVertTiltCorrection",
    "camHorShift",      "camVertShift",     "camDof",               "camApertureSizeOverride",
    "camApertureSizeMM", "camFocusDistance", "camFNumber",          "camISO",           "camShutterSpeed",
    "camDofCenterBias", "camDofPolygonal",  "camDofNumSides",       "camDofRotation",   "camDofAniso",
    "camExposureMode",  "camExposureValue", "camWhiteBalance",      "camClipEnabled",   "camClipNear",
    "camClipFar",
};

// The keys that a save with defaultsOnly leaves out along with "dof". Focus distance and f-number
// are not among them, since such a save still writes both at the camera level.
const std::vector<const char*> kDofKeys = {"camDof",           "camApertureSizeOverride", "camApertureSizeMM",
                                           "camDofCenterBias", "camDofPolygonal",         "camDofNumSides",
                                           "camDofRotation",   "camDofAniso"};

// Every camera key moved off its default by a value a float holds exactly.
void setNonDefaults(SceneProps& props) {
  for (const char* key : kCameraKeys) {
    const QVariant value = props.property(key);
    // Goes by the type of the property, so one loop serves all keys; a key of a type without a
    // case here fails instead of being passed over.
    switch (value.typeId()) {
      case QMetaType::Double:
        props.setProperty(key, value.toDouble() + 1.25);
        break;
      case QMetaType::Bool:
        props.setProperty(key, !value.toBool());
        break;
      case QMetaType::Int:
        props.setProperty(key, value.toInt() + 2);
        break;
      case QMetaType::QColor:
        props.setProperty(key, QColor::fromRgbF(1.0f, 0.5f, 0.0f));
        break;
      default:
        // A fatal failure returns from this function alone: the calling test runs on, with the
        // remaining keys still at their defaults.
        FAIL() << key;
    }
    // Catches a setter that clamps or ignores the new value, for such a key would pass the round
    // trip without being tested.
    ASSERT_NE(props.property(key), value) << key;
  }
}

// A quarter turn about z plus an offset. The matrix is not symmetric, so a transposed one would be
// noticed, and the numbers are exact floats, so equality can be asked for.
KUtils::Transform placement() {
  return KUtils::Transform{{{0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}, {1.5f, -2.25f, 300.0f}};
}

KUtils::CharString savedCamera(const SceneProps& props, bool defaultsOnly, const QImage& thumbnail = {}) {
  auto saver = createConfigSaver();
  saver->saveCamera(props, placement(), 0.75f, defaultsOnly, thumbnail);
  return saver->saveToString();
}

// Pins the text character by character: the order of the keys, the indentation, flags as 0 and 1,
// and whole numbers written as "75.0". A round trip alone would not notice a change in these.
TEST_F(ConfigFilesTest, ADefaultsOnlyCameraIsWrittenExactly) {
  const SceneProps props;
  const KUtils::Transform identity{KUtils::Matrix::identity(), {}};
  auto saver = createConfigSaver();
  saver->saveCamera(props, identity, 0.0f, true, QImage());
  const std::string file = path("defaults.pellorn");
  ASSERT_FALSE(saver->saveToFile(file.c_str()));
  EXPECT_EQ(readAll(file),
            "{\n"
            "    \"camera\": {\n"
            "        \"cam_type\": 0,\n"
            "        \"use_fov\": 1,\n"
            "        \"hfov_deg\": 75.0,\n"
            "        \"transform\": [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0],\n"
            "        \"roll_angle\": 0.0,\n"
            "        \"clip_enabled\": 0,\n"
            "        \"clip_near\": 0.0,\n"
            "        \"clip_far\": 0.0,\n"
            "        \"ortho_width\": 1000.0,\n"
            "        \"film_gate\": 36.0,\n"
            "        \"focal_length\": 35.0,\n"
            "        \"zoom_factor\": 1.0,\n"
            "        \"focus_dist\": 10.0,\n"
            "        \"f_number\": 8.0,\n"
            "        \"ISO\": 200.0,\n"
            "        \"shutter_speed\": 200.0,\n"
            "        \"vert_tilt_correction\": 0,\n"
            "        \"vert_tilt\": 0.0,\n"
            "        \"hor_tilt\": 0.0,\n"
            "        \"vert_shift\": 0.0,\n"
            "        \"hor_shift\": 0.0,\n"
            "        \"exposure_mode\": 0,\n"
            "        \"exposure_value\": 8.0,\n"
            "        \"white_balance\": [1.0, 1.0, 1.0]\n"
            "    },\n"
            "    \"version\": 12\n"
            "}");
}

// Loads into properties at their defaults, so a key that the loader skips stands out. The second
// save has to repeat the first text, which also brings out a value rounded on the way.
TEST(SceneConfigCamera, EveryCameraKeyRoundTripsByteIdentically) {
  SceneProps source;
  setNonDefaults(source);
  const KUtils::CharString first = savedCamera(source, false);

  SceneProps loaded;
  // Transform and roll start at zero, unlike the saved ones, so the comparisons below cannot pass
  // unless both are loaded.
  KUtils::Transform transform{};
  float roll = 0.0f;
  CapturedLog log;
  parsed(first.ptr())->loadCamera(loaded, transform, roll);
  EXPECT_TRUE(log.lines().empty());
  for (const char* key : kCameraKeys) EXPECT_EQ(loaded.property(key), source.property(key)) << key;
  EXPECT_EQ(transform, placement());
  EXPECT_EQ(roll, 0.75f);

  EXPECT_STREQ(savedCamera(loaded, false).ptr(), first.ptr());
}

TEST(SceneConfigCamera, ClippingIsOffUnlessTheCameraSaysSo) {
  const std::pair<const char*, bool> cases[] = {
      {"{\"camera\": {\"clip_enabled\": 1}}", true},
      {"{\"camera\": {\"clip_enabled\": 7}}", true},
      {"{\"camera\": {\"clip_enabled\": 0}}", false},
      {"{\"camera\": {\"hfov_deg\": 40.0}}", false},
      // No camera: clipping stays on.
      {"{}", true},
  };
  // Clipping is switched on before each load, so a false result must come from the file. A camera
  // without "clip_enabled" turns it off, and 7 counts as on just as 1 does.
  for (const auto& [text, expected] : cases) {
    SceneProps props;
    props.setCamClipEnabled(true);
    KUtils::Transform transform{};
    float roll = 0.0f;
    parsed(text)->loadCamera(props, transform, roll);
    EXPECT_EQ(props.camClipEnabled(), expected) << text;
  }
}

TEST(SceneConfigCamera, FocusDistanceAtTheCameraLevelWinsOverTheDofOne) {
  const std::pair<const char*, double> cases[] = {
      {"{\"camera\": {\"dof\": {\"focus_dist\": 3.0}, \"focus_dist\": 5.0}}", 5.0},
      {"{\"camera\": {\"dof\": {\"focus_dist\": 3.0}}}", 3.0},
      {"{\"camera\": {\"focus_dist\": 5.0}}", 5.0},
  };
  for (const auto& [text, expected] : cases) {
    SceneProps props;
    KUtils::Transform transform{};
    float roll = 0.0f;
    parsed(text)->loadCamera(props, transform, roll);
    EXPECT_EQ(props.camFocusDistance(), expected) << text;
  }
}

// The source's depth of field differs from the defaults, so its absence from the text is due to
// defaultsOnly and not to equal values. The field of view at the end proves that the rest of the
// camera did load.
TEST(SceneConfigCamera, ADefaultsFileLeavesDepthOfFieldAlone) {
  SceneProps source;
  setNonDefaults(source);
  const KUtils::CharString text = savedCamera(source, true);
  EXPECT_EQ(std::string(text.ptr()).find("\"dof\""), std::string::npos);

  SceneProps target;
  KUtils::Transform transform{};
  float roll = 0.0f;
  parsed(text.ptr())->loadCamera(target, transform, roll);
  const SceneProps defaults;
  for (const char* key : kDofKeys) EXPECT_EQ(target.property(key), defaults.property(key)) << key;
  EXPECT_EQ(target.camFov(), source.camFov());
}

// Compares the decoded picture and not the text, since PNG allows the same pixels to be stored in
// different bytes.
TEST(SceneConfigCamera, AThumbnailIsStoredAsBase64Png) {
  QImage picture(4, 2, QImage::Format_ARGB32);
  picture.fill(QColor(10, 20, 30));
  rapidjson::Document doc;
  const KUtils::CharString text = savedCamera(SceneProps(), false, picture);
  doc.Parse(text.ptr());
  ASSERT_TRUE(doc["camera"]["thumbnail"].IsString());
  // With this option decoding stops at a bad character, where Qt would by default skip it and so
  // hide it.
  const QByteArray png = QByteArray::fromBase64(doc["camera"]["thumbnail"].GetString(),
                                                QByteArray::AbortOnBase64DecodingErrors);
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(png, "PNG"));
  EXPECT_EQ(decoded.size(), picture.size());
  // Pixel (3, 1) is the last one of the 4 by 2 picture; PNG is lossless, so its colour has to
  // match exactly.
  EXPECT_EQ(decoded.pixelColor(3, 1), QColor(10, 20, 30));
}

// Each member of a rich camera replaced by each JSON kind: the wrong ones are
// skipped with one warning naming the member, the others still apply.
TEST(SceneConfigCamera, MembersOfAnotherKindAreSkippedWithOneWarning) {
  SceneProps source;
  setNonDefaults(source);
  rapidjson::Document rich;
  rich.Parse(savedCamera(source, false).ptr());
  const char* const replacements[] = {"null", "true", "1", "1.5", "\"x\"", "[]", "{}"};

  // Every member path, nested ones included.
  std::vector<std::string> paths;
  const rapidjson::Value& camera = rich["camera"];
  for (rapidjson::SizeType i = 0; i < camera.MemberCount(); ++i) {
    const auto& member = *(camera.MemberBegin() + i);
    const std::string name = member.name.GetString();
    // IsObject is asked first because RapidJSON allows MemberCount on objects only.
    for (rapidjson::SizeType j = 0; member.value.IsObject() && j < member.value.MemberCount(); ++j) {
      paths.push_back("camera." + name + "." + (member.value.MemberBegin() + j)->name.GetString());
    }
    // An object is listed whole as well as by its members, so "dof" itself is also replaced by a
    // text or an array.
    paths.push_back("camera." + name);
  }
  // With an empty list the loops below would pass without testing anything.
  ASSERT_GT(paths.size(), 30u);

  for (const std::string& memberPath : paths) {
    for (const char* replacement : replacements) {
      rapidjson::Document changed;
      // A deep copy for each pair, so that a replacement does not carry over into the next round.
      changed.CopyFrom(rich, changed.GetAllocator());
      // The same member in the copy: found again by its path.
      rapidjson::Value* target = &changed["camera"];
      const std::string rest = memberPath.substr(std::string("camera.").size());
      // One dot at most is left in the rest, because the paths were gathered just one level below
      // the camera.
      const size_t dot = rest.find('.');
      target = dot == std::string::npos ? &(*target)[rest.c_str()]
                                        : &(*target)[rest.substr(0, dot).c_str()][rest.substr(dot + 1).c_str()];
      rapidjson::Document value;
      value.Parse(replacement);
      // Copies into the allocator of the changed document, which owns the memory of all its
      // values.
      target->CopyFrom(value, changed.GetAllocator());
      rapidjson::StringBuffer buffer;
      rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
      changed.Accept(writer);

      SceneProps props;
      KUtils::Transform transform{};
      float roll = 0.0f;
      CapturedLog log;
      parsed(buffer.GetString())->loadCamera(props, transform, roll);
      const std::string context = memberPath + " = " + replacement;
      // A text is of the wrong kind for every member; other kinds fit some.
      const bool wrongForAll = std::string(replacement) == "\"x\"";
      if (wrongForAll) {
        EXPECT_EQ(log.lines().size(), 1u) << context;
      }
      // A fitting replacement gives no line and a wrong one gives one; a bad "dof" must not be
      // reported again for each member inside it.
      EXPECT_LE(log.lines().size(), 1u) << context;
      for (const std::string& line : log.lines()) EXPECT_NE(line.find(memberPath), std::string::npos) << context;
      // A member left alone still applies.
      if (memberPath != "camera.hfov_deg") {
        EXPECT_EQ(props.camFov(), source.camFov()) << context;
      } else if (std::string(replacement) == "1" || std::string(replacement) == "1.5") {
        EXPECT_EQ(props.camFov(), std::stod(replacement)) << context;
      } else {
        // The refused value leaves the default and not the source's moved one, because props is
        // new in each round.
        EXPECT_EQ(props.camFov(), SceneProps().camFov()) << context;
      }
    }
  }
}

}  // namespace
}  // namespace kldx::config_test
