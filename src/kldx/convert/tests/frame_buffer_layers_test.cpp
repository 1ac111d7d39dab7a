/*
 * Loads stacks of frame buffer layers, given as JSON text, into post-process options and checks
 * which options change and which warnings are logged. The JSON is mostly built by a helper that
 * puts the layers into the one group class the loader reads. Loading changes options without
 * resetting them first, so a test that loads repeatedly restores the values it depends on. The log
 * capture is emptied whenever the warnings are read, so a check sees those logged since the
 * previous one.
 */
#include "kldx/convert/frame_buffer_layers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kldx/options/option_values.h"
#include "kldx/options/post_process_options.h"
#include "props/kldx_property_desc.h"
#include "render_log_capture.h"

namespace {

// The colour-correction group around `layers`, the contents of a JSON list.
std::string correctionGroup(const std::string& layers, const std::string& groupProperties = "{}") {
  // Both arguments are pasted in unchanged: the properties must be a complete JSON object, the
  // layers a comma-separated list without brackets. Empty layers give an empty list.
  return R"({"sub-layers": [{"class": "morvo.displayCorrection", "properties": )" + groupProperties +
         R"(, "sub-layers": [)" + layers + "]}]}";
}

class FrameBufferLayersTest : public ::testing::Test {
 protected:
  FrameBufferLayersTest() { options.resetToDefaults(); }

  static kldx::PropertyDescriptionsManager& declared() {
    // Static, so that the descriptions outlive the options built on them in every test. The
    // declaring call below is not part of that initialisation and runs again for each fixture.
    static kldx::PropertyDescriptionsManager manager;
    kldx::PostProcessOptionsImpl::createPostProcessOptionsPropertyDescs(manager);
    return manager;
  }

  float floatOf(const kldx::Property* p) const { return p->value().asFloat(); }
  bool boolOf(const kldx::Property* p) const { return p->value().asBool(); }
  int32_t intOf(const kldx::Property* p) const { return p->value().asInt(); }

  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    // Taking the lines empties the capture, so a second call does not return the same warnings
    // again.
    for (const kldx_test::LogLine& line : log.take()) {
      if (line.level != kldx::LogWarning) continue;
      // Cuts trailing line breaks. For a text of nothing else, find_last_not_of gives npos, and
      // adding 1 wraps it to 0, which leaves an empty string.
      out.push_back(line.text.substr(0, line.text.find_last_not_of('\n') + 1));
    }
    return out;
  }

  kldx::PostProcessOptions options{declared()};
  kldx_test::LogCapture log;
};

TEST_F(FrameBufferLayersTest, SupportedLayersSetTheirOptionsInOrder) {
  // The layers are applied from first to last. Besides the supported ones, the list holds a
  // disabled layer, an unknown class, a layer without properties, one without a class and a plain
  // string, none of which may stop the loading.
  kldx::loadKFB2Layers(
      correctionGroup(R"(
      {"class": "morvo.cc.exposure", "properties": {"exposure": 1.0, "hilight_burn": 0.25, "contrast": 0.5}},
      {"class": "morvo.cc.exposure", "properties": {"exposure": -0.5}},
      {"class": "morvo.cc.filmicTonemap", "properties": {"type": 3, "gamma": 2.0, "white_point": 4.0, "use_log": true}},
      {"class": "morvo.cc.lut", "properties": {"lut_file": "/luts/warm.cube", "linear2srgb": true}},
      {"class": "morvo.cc.whiteBalance", "properties": {"temp": 5000, "color_tint": [1, 0.5, 0.25]}},
      {"class": "morvo.cc.colorBalance", "properties": {"shadows_green": 0.1, "high_blue": -0.2}},
      {"class": "morvo.cc.hueSatLight", "enable": true, "properties": {"sat": 0.3}},
      {"class": "morvo.pe.lensfx", "properties": {"use_chromatic_aberration": true, "chromatic_aberration": 0.7}},
      {"class": "morvo.cc.hueSatLight", "properties": {"enable": false, "sat": 0.9}},
      {"class": "morvo.cc.curves", "properties": {}},
      {"class": "morvo.cc.unknown", "properties": {}},
      {"class": "morvo.cc.levels"},
      {"properties": {"exposure": 3}},
      "a layer that is no object"
  )").c_str(),
      options, false);
  EXPECT_TRUE(boolOf(options.apply_exposure));
  // The second exposure layer wins; the first one's other values stay.
  EXPECT_FLOAT_EQ(floatOf(options.exposure), -0.5f);
  // The second exposure layer has no highlight burn or contrast, and a layer sets just the values
  // it contains, so these two come from the first.
  EXPECT_FLOAT_EQ(floatOf(options.hilight_burn), 0.25f);
  EXPECT_FLOAT_EQ(floatOf(options.contrast), 0.5f);
  EXPECT_TRUE(boolOf(options.apply_filmic));
  // The two sides number the filmic types differently: type 3 in the layer is type 1 in the
  // options.
  EXPECT_EQ(intOf(options.filmic_type), 1);
  EXPECT_FLOAT_EQ(floatOf(options.filmic_gamma), 2.0f);
  EXPECT_FLOAT_EQ(floatOf(options.hable_white_point), 4.0f);
  EXPECT_TRUE(boolOf(options.apply_lut));
  EXPECT_STREQ(options.lut_path->value().asString().ptr(), "/luts/warm.cube");
  // The layer's linear2srgb flag has no option of its own and is turned into colour space 1.
  EXPECT_EQ(intOf(options.lut_colorspace), 1);
  EXPECT_TRUE(boolOf(options.white_balance_on));
  EXPECT_FLOAT_EQ(floatOf(options.white_balance_temperature), 5000.0f);
  EXPECT_FLOAT_EQ(options.white_balance_color->value().asColor().g, 0.5f);
  EXPECT_TRUE(boolOf(options.color_balance_on));
  EXPECT_FLOAT_EQ(floatOf(options.color_balance_shadows_g), 0.1f);
  EXPECT_FLOAT_EQ(floatOf(options.color_balance_highlights_b), -0.2f);
  // The disabled layer is skipped: the first one's saturation stays.
  EXPECT_TRUE(boolOf(options.hsl_correction_on));
  // A layer is switched off by "enable" inside its properties. Had the last one counted, the
  // saturation would be 0.9.
  EXPECT_FLOAT_EQ(floatOf(options.hsl_correction_S), 0.3f);
  EXPECT_TRUE(boolOf(options.chromatic_on));
  EXPECT_FLOAT_EQ(floatOf(options.chromatic_value), 0.7f);
  // The log-space setting is warned about although its layer is otherwise applied. The unknown
  // class and the malformed entries are passed over without a message, so exactly two warnings
  // remain.
  EXPECT_EQ(warnings(), (std::vector<std::string>{"Ignoring unsupported KFB filmic tonemap Log space",
                                                  "Ignoring unsupported KFB layer type \"Curves\""}));
}

TEST_F(FrameBufferLayersTest, DocumentsThatChangeNothing) {
  struct LayersCase {
    const char* what;
    std::string json;
    std::vector<std::string> warnings;
  };
  // The parse error gives the offset where reading stopped: the broken text has 16 bytes, and a
  // value was expected after the last one. A disabled group is skipped as a whole, so its colour
  // file brings no warning, while the same setting in an enabled group does.
  const LayersCase cases[] = {
      {"an empty text", "", {"Failed to parse KFB2 layers JSON (at 0 bytes): The document is empty."}},
      {"an empty object", "{}", {}},
      {"invalid JSON", R"({"sub-layers": [})", {"Failed to parse KFB2 layers JSON (at 16 bytes): Invalid value."}},
      {"sub-layers that are no list", R"({"sub-layers": {}})", {}},
      {"a disabled group", correctionGroup(R"({"class": "morvo.cc.exposure", "properties": {"exposure": 2}})",
                                           R"({"enable": false, "ocio_file": "a.ocio"})"),
       {}},
      {"another group class",
       R"({"sub-layers": [{"class": "morvo.other", "sub-layers": [{"class": "morvo.cc.exposure", "properties": {}}]}]})",
       {}},
      {"an unsupported filmic type", correctionGroup(R"({"class": "morvo.cc.filmicTonemap", "properties": {"type": 1}})"),
       {"Ignoring unsupported KFB filmic tonemap type"}},
      {"a look-up table without its file",
       correctionGroup(R"({"class": "morvo.cc.lut", "properties": {"lut_color_space": 1}})"), {}},
      {"file corrections of an enabled group",
       correctionGroup("", R"({"ocio_file": "a.ocio", "icc_file": "b.icc"})"),
       {"Ignoring unsupported KFB OCIO file color correction", "Ignoring unsupported KFB ICC file color correction"}},
      {"a white balance tint of two numbers (the balance itself is on)",
       correctionGroup(R"({"class": "morvo.cc.whiteBalance", "properties": {"color_tint": [1, 0]}})"), {}},
  };
  for (const LayersCase& c : cases) {
    SCOPED_TRACE(c.what);
    // One option set serves all cases, so a value left over from one would show up as a change in
    // the next.
    options.resetToDefaults();
    kldx::loadKFB2Layers(c.json.c_str(), options, false);
    // The switch of the white balance is left out of this list because the last case turns it on;
    // the two-number tint must leave the colour alone.
    for (const kldx::Property* option :
         {options.apply_exposure, options.exposure, options.apply_filmic, options.filmic_type, options.apply_lut,
          options.lut_path, options.lut_colorspace, options.white_balance_color}) {
      EXPECT_EQ(option->value(), option->defaultValue()) << option->desc().key.ptr();
    }
    EXPECT_EQ(warnings(), c.warnings);
  }
  // A null text is ignored silently, unlike the empty text in the table, which is parsed and
  // reported.
  kldx::loadKFB2Layers(nullptr, options, false);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(FrameBufferLayersTest, ACameraExposureIsCombinedWithTheLayers) {
  const std::string layer = correctionGroup(R"({"class": "morvo.cc.exposure", "properties": {"exposure": 0.5}})");
  for (const bool cameraExposure : {true, false}) {
    SCOPED_TRACE(cameraExposure);
    // Stands for the exposure the camera has already set. It is written again in each pass because
    // the load before it replaced the value.
    options.exposure->setValue(kldx::floatValue(1.5f));
    kldx::loadKFB2Layers(layer.c_str(), options, cameraExposure);
    // With a camera exposure the layer is added, 1.5 + 0.5 = 2, and a warning tells of it. Without
    // one the layer's 0.5 replaces the value silently.
    EXPECT_FLOAT_EQ(floatOf(options.exposure), cameraExposure ? 2.0f : 0.5f);
    EXPECT_EQ(warnings().size(), cameraExposure ? 1u : 0u);
  }
}

}  // namespace
