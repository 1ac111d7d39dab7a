// Scene files: the fixture's plug-ins and values, the round trip through the
// exporter, broken files, and values written and read afterwards.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "catalogue_types.h"
#include "kelo/param_value.h"
#include "kelo/scene.h"
#include "kelo/scene_exporter.h"
#include "kutils/files/outside_file.h"
#include "recording_progress.h"
#include "test_paths.h"

namespace {

using namespace KUtils;

// Reads scene files into a KeloScene, changes or exports them, and compares what comes back.
// Reading returns an error code that is true on failure, with the file, line and message kept by
// the scene. A scene makes its plug-ins in a plug-in manager; when an exported file is read back
// beside the first scene, it goes into a local manager that must outlive its scene. dumpScene
// turns a scene into text, so two scenes, or one scene before and after failed reads, compare as
// strings.
const std::string kFixture = std::string(KELO_TEST_DATA) + "/fixture.klscene";

// Binary mode keeps the bytes as written, which the comparison of two exported files needs. A file
// that cannot be opened gives an empty string.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes up a path and removes whatever is there at the end; it creates no file itself. The process
// id keeps parallel test runs apart, but two objects with the same stem in one process would share
// a path, hence stems such as "roundtrip" and "roundtrip2".
struct TempFile {
  std::string path;
  explicit TempFile(const char* stem)
      : path((std::filesystem::temp_directory_path() /
              (std::string(stem) + "-" + std::to_string(getpid()) + ".klscene"))
                 .string()) {}
  ~TempFile() { std::remove(path.c_str()); }
};

class SceneFileTest : public ::testing::Test {
 protected:
  // Members are set up in the order they are declared: the manager first, then the plain pointer
  // to it, then the types that are registered with that pointer.
  SceneFileTest() : owner_(newDefaultPluginManager(), &deletePluginManager), manager_(owner_.get()), types_(manager_) {}

  // Gives null when the plug-in has no interface or the parameter is not set. Most callers use the
  // result at once, so they must name a parameter that the file sets.
  KeloPluginParameter* param(KeloScene& scene, const char* plugin, const char* name) {
    KeloPluginInterface* iface = getKeloPluginInterface(scene.findPlugin(plugin));
    return iface ? iface->getParameter(name) : nullptr;
  }

  // Declared first, so it is destroyed last, after types_, which was built on the same manager.
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> owner_;
  PluginManager* manager_;
  testing_kelo::CatalogueTypes types_;
};

TEST_F(SceneFileTest, FixtureMakesPluginsInFileOrderWithTypedLinkedAndAnimatedValues) {
  KeloScene scene(manager_, nullptr, 0);
  RecordingProgress progress;
  ASSERT_FALSE(scene.readFile(kFixture.c_str(), &progress, 1, nullptr)) << scene.getLastError().message;
  ASSERT_EQ(scene.getNumPlugins(), 6);
  // Progress is counted in bytes: after a whole read the steps equal the file's size.
  EXPECT_EQ(progress.getSteps(), static_cast<int>(std::filesystem::file_size(kFixture)));

  struct Names final : EnumPluginsCallback {
    std::vector<std::string> names;
    int32_t visit(Plugin* p) override {
      names.push_back(getPluginTypeName(p));
      return 1;
    }
  } names;
  scene.enumPlugins(&names);
  EXPECT_EQ(names.names, (std::vector<std::string>{"Node", "GeomStaticMesh", "MtlSingleBRDF", "BRDFDiffuse",
                                                   "LightSphere", "CameraPhysical"}));

  // Forward references reach the plug-ins made later.
  EXPECT_EQ(param(scene, "box01", "geometry")->getObject(0, 0.0, nullptr), scene.findPlugin("cube"));
  EXPECT_EQ(param(scene, "red", "brdf")->getObject(0, 0.0, nullptr), scene.findPlugin("red_brdf"));
  KeloPluginParameter* lights = param(scene, "box01", "lights");
  EXPECT_EQ(lights->getCount(0.0), 2);
  EXPECT_EQ(lights->getObject(0, 0.0, nullptr), scene.findPlugin("sun"));
  // A null entry still takes its place in the list, so the count stays 2 and positions do not
  // shift.
  EXPECT_EQ(lights->getObject(1, 0.0, nullptr), nullptr);

  // Values as declared: a boolean from true, a float from an integer form.
  EXPECT_EQ(param(scene, "box01", "visible")->getType(0, 0.0), kParamBool);
  EXPECT_EQ(param(scene, "cam", "focal_length")->getType(0, 0.0), kParamFloat);
  EXPECT_FLOAT_EQ(param(scene, "cam", "focal_length")->getFloat(0, 0.0), 35.0f);
  // The parameter is there but has no text, which reads as a null pointer and not as an empty
  // string.
  EXPECT_EQ(param(scene, "cam", "lens_file")->getString(0, 0.0), nullptr);
  EXPECT_STREQ(param(scene, "box01", "user_note")->getString(0, 0.0), "kept though undeclared");
  EXPECT_EQ(param(scene, "red_brdf", "color_tex")->getAColor(0, 0.0), (AColor{{0.5f, 0.25f, 0.125f}, 1.0f}));

  KeloPluginParameter* faces = param(scene, "cube", "faces");
  EXPECT_EQ(faces->getCount(0.0), 36);
  SharedArray<int> list = faces->getIntList(0.0);
  // Stops the test on a wrong length, so that element 35 below is not read past the end.
  ASSERT_EQ(list.count(), 36);
  EXPECT_EQ(list[35], 7);

  // The nested map channel: index, vertices, faces.
  KeloPluginParameter* channels = param(scene, "cube", "map_channels");
  EXPECT_EQ(channels->getCount(0.0), 1);
  EXPECT_EQ(channels->getType(0, 0.0), kParamList);
  // Opening moves the parameter object itself into the nested list. Until it is closed, getCount,
  // getInt and the other getters speak of that list, which is why the count changes from 1 to 3 on
  // the same object.
  ASSERT_TRUE(channels->openNestedListAt(0));
  EXPECT_EQ(channels->getCount(0.0), 3);
  EXPECT_EQ(channels->getInt(0, 0.0), 0);
  EXPECT_EQ(channels->getType(1, 0.0), kParamList);
  // A second level down: index 1 here is an index into the list opened above.
  ASSERT_TRUE(channels->openNestedListAt(1));
  EXPECT_EQ(channels->getVectorList(0.0).count(), 4);
  EXPECT_EQ(channels->getVector(2, 0.0), (Vector{1, 1, 0}));
  // Each open needs its own close. After two of them the count is 1 again, which shows that the
  // object is back at its outermost list.
  channels->closeNestedList();
  channels->closeNestedList();
  EXPECT_EQ(channels->getCount(0.0), 1);

  // Only keyed values answer the keyframe interface.
  KeloPluginParameter* transform = param(scene, "box01", "transform");
  // The interface comes back as its base type, so the id asked for and the type cast to must
  // belong together.
  auto* keys = static_cast<KeloKeyframeParamInterface*>(transform->getInterface(kKeyframeInterfaceId));
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->getNumKeys(), 3);
  EXPECT_EQ(keys->getKeyTime(2), 2.0);
  EXPECT_EQ(param(scene, "sun", "radius")->getInterface(kKeyframeInterfaceId), nullptr);
}

TEST_F(SceneFileTest, KeyedValuesInterpolateByTypeAndHoldOutsideTheKeys) {
  KeloScene scene(manager_, nullptr, 0);
  ASSERT_FALSE(scene.readFile(kFixture.c_str(), nullptr, 1, nullptr));
  KeloPluginParameter* transform = param(scene, "box01", "transform");
  struct Case {
    double time;
    float scale;
    double x, y;
  };
  // The keys are at times 0, 1 and 2, with scales 1, 2, 2 and offsets (0, 0), (10, 0), (10, 20).
  // At 0.5 that gives scale 1.5 and x 5; at 1.5 the scale stays 2 and y is 10. Times -1 and 9 lie
  // outside the keys and take the first and the last one.
  for (const Case& c : {Case{-1.0, 1.0f, 0, 0}, Case{0.5, 1.5f, 5, 0}, Case{1.0, 2.0f, 10, 0},
                        Case{1.5, 2.0f, 10, 10}, Case{9.0, 2.0f, 10, 20}}) {
    const DoubleTransform t = transform->getTransform(0, c.time);
    EXPECT_NEAR(t.m.c0.x, c.scale, 1e-5) << c.time;
    EXPECT_NEAR(t.m.c2.z, c.scale, 1e-5) << c.time;
    // Offsets are held as doubles and the matrix as floats, so this tolerance can be much tighter
    // than the one for the scale.
    EXPECT_NEAR(t.offset[0], c.x, 1e-9) << c.time;
    EXPECT_NEAR(t.offset[1], c.y, 1e-9) << c.time;
  }
  KeloPluginParameter* intensity = param(scene, "sun", "intensity");
  // The keys are 1 at time 0 and 3 at time 2, so time 0.5 is a quarter of the way: 1 + 0.25 * 2 =
  // 1.5. Time 5 holds the last key.
  EXPECT_FLOAT_EQ(intensity->getFloat(0, 0.5), 1.5f);
  EXPECT_FLOAT_EQ(intensity->getFloat(0, 5.0), 3.0f);
}

// Every value of every plug-in through the parameter interface, at every key
// time and at 0, with floats by their bits.
std::string dumpScene(KeloScene& scene) {
  std::ostringstream out;
  struct Visit final : EnumPluginsCallback {
    std::ostringstream& out;
    explicit Visit(std::ostringstream& o) : out(o) {}
    // Prints one parameter at one time and calls itself for nested lists. It passes the same
    // parameter object down, because an opened list is read through the object that holds it.
    static void value(std::ostringstream& out, KeloPluginParameter* p, double t) {
      const int count = p->getCount(t);
      out << "[" << count << "]";
      // A single value reports a count of -1 and is still read at index 0. An empty list gets that
      // one read as well, and the printed count tells the two apart.
      for (int i = 0; i < std::max(count, 1); ++i) {
        const int type = p->getType(i, t);
        out << " t" << type << ":";
        // The list is opened only when the type says it is one. If it cannot be opened, the
        // element falls through to the plain getters and nothing has to be closed.
        if (type == kParamList && p->openNestedListAt(i)) {
          out << "{";
          value(out, p, t);
          out << "}";
          p->closeNestedList();
          continue;
        }
        // Each getter is asked whatever the type is, so conversions between kinds are compared as
        // well as the value itself.
        const DoubleTransform tr = p->getTransform(i, t);
        const AColor c = p->getAColor(i, t);
        const Vector v = p->getVector(i, t);
        const char* text = p->getString(i, t);
        const char* output = nullptr;
        // Objects are printed by name, because two scenes hold different objects for the same
        // plug-in and addresses would never match. A parameter that returns itself is shown as
        // <self>.
        PluginBase* object = p->getObject(i, t, &output);
        auto* plugin = dynamic_cast<Plugin*>(object);
        // Bits tell -0.0 from 0.0 and let two equal NaN patterns match, which comparing the
        // numbers would not do.
        out << p->getInt(i, t) << "," << std::bit_cast<uint32_t>(p->getFloat(i, t)) << ","
            << std::bit_cast<uint64_t>(p->getDouble(i, t)) << "," << (text ? text : "<null>") << ","
            << (plugin && plugin->getPluginName() ? plugin->getPluginName() : object == p ? "<self>" : "<none>")
            << "," << (output ? output : "") << ",";
        for (const float* f = &tr.m.c0.x; f != &tr.m.c0.x + 9; ++f) out << std::bit_cast<uint32_t>(*f) << " ";
        for (double d : tr.offset) out << std::bit_cast<uint64_t>(d) << " ";
        for (float f : {c.color.r, c.color.g, c.color.b, c.alpha, v.x, v.y, v.z}) out << std::bit_cast<uint32_t>(f) << " ";
      }
    }
    int32_t visit(Plugin* plugin) override {
      out << getPluginTypeName(plugin) << " " << plugin->getPluginName() << "\n";
      struct Params final : EnumParamsCallback {
        std::ostringstream& out;
        explicit Params(std::ostringstream& o) : out(o) {}
        int visit(KeloPluginParameter* p) override {
          out << "  " << p->getName();
          // Null for a value without keys, printed below as -1, so a static value and one with a
          // single key give different text.
          auto* keys = static_cast<KeloKeyframeParamInterface*>(p->getInterface(kKeyframeInterfaceId));
          // Time 0 is read for static values too; a key at 0 is then printed a second time, the
          // same way in both dumps.
          std::vector<double> times{0.0};
          for (int i = 0; keys && i < keys->getNumKeys(); ++i) times.push_back(keys->getKeyTime(i));
          out << " keys " << (keys ? keys->getNumKeys() : -1);
          for (double t : times) {
            out << " @" << t;
            value(out, p, t);
          }
          out << "\n";
          return 1;
        }
      } params(out);
      getKeloPluginInterface(plugin)->getParameterList()->enumParams(&params);
      return 1;
    }
  } visit(out);
  scene.enumPlugins(&visit);
  return out.str();
}

// Exports at time 0 and reports success as a bool. The default range is wide enough to take in the
// key times used here, and the exporter is deleted whether or not the export worked.
bool exportScene(KeloScene& scene, const std::string& path, double start = -1e28, double end = 1e300) {
  SceneInfoWithPlugMan info(&scene);
  KeloPluginsExporterBase* exporter = KeloPluginsExporterBaseExt::newKeloPluginsExporter(info, path.c_str(), 1, nullptr);
  const int ok = exporter->exportScene(1, 0.0, start, end, 0);
  KeloPluginsExporterBase::deleteKeloPluginsExporter(exporter);
  return ok != 0;
}

TEST_F(SceneFileTest, ExportedSceneReadsBackWithEveryValueAndKeyEqual) {
  KeloScene first(manager_, nullptr, 0);
  ASSERT_FALSE(first.readFile(kFixture.c_str(), nullptr, 1, nullptr));
  TempFile file("roundtrip");
  ASSERT_TRUE(exportScene(first, file.path));

  // The second scene gets a manager of its own, so its plug-ins stay apart from those of the first
  // scene, which is still alive for the comparison.
  PluginManager* local = newLocalPluginManager(manager_);
  {
    // The inner block ends this scene before its manager is deleted below.
    KeloScene second(local, nullptr, 0);
    ASSERT_FALSE(second.readFile(file.path.c_str(), nullptr, 1, nullptr)) << second.getLastError().message;
    EXPECT_EQ(dumpScene(second), dumpScene(first));
    TempFile again("roundtrip2");
    ASSERT_TRUE(exportScene(second, again.path));
    // Exporting what was read back must give the same bytes, so writing and reading do not drift
    // with each pass.
    EXPECT_EQ(readText(again.path), readText(file.path));
  }
  deletePluginManager(local);
}

TEST_F(SceneFileTest, FloatsRoundTripExactlyWithTheirFormAndSpecialValues) {
  // The list mixes forms and special values that a careless number writer would lose. Plug-in n
  // refers to itself by name, and the two twins share a name and refer to each other by id.
  const std::string text = R"({"format": "klscene", "version": 1, "plugins": [
    {"type": "Node", "name": "n", "params": {
      "numbers": {"list": [0.1, 1e-45, 3.4028235e38, -0.0, NaN, Infinity, -Infinity, 16777217.0, 3, 1.0]},
      "wide": {"doubles": [0.1, 1e300, 5e-324]},
      "smile": "\ud83d\ude00 \u00e9",
      "share": {"plugins": [{"plugin": "n", "output": "out"}]}}},
    {"type": "Node", "name": "twin", "id": 40, "params": {"geometry": {"plugin": 41}}},
    {"type": "Node", "name": "twin", "id": 41, "params": {"geometry": {"plugin": 40}}}]})";
  KeloScene first(manager_, nullptr, 0);
  ASSERT_FALSE(first.readText(text.data(), text.size(), "floats", nullptr)) << first.getLastError().message;
  // The JSON form decides where nothing is declared: a fraction or exponent
  // makes a float, else an integer.
  KeloPluginParameter* numbers = param(first, "n", "numbers");
  // Element 7 is 16777217.0, which is 2^24 + 1 and has no exact float. Its fraction still makes it
  // a float, although an integer could hold the number.
  EXPECT_EQ(numbers->getType(7, 0.0), kParamFloat);
  EXPECT_EQ(numbers->getType(8, 0.0), kParamInt);
  EXPECT_EQ(numbers->getType(9, 0.0), kParamFloat);
  // 1e-45 rounds to the smallest positive float, whose bit pattern is 1. A reader that flushed
  // tiny values to zero would give 0.
  EXPECT_EQ(std::bit_cast<uint32_t>(numbers->getFloat(1, 0.0)), 1u);
  // NaN is not equal to itself, so it needs its own check.
  EXPECT_TRUE(std::isnan(numbers->getFloat(4, 0.0)));
  EXPECT_STREQ(param(first, "n", "smile")->getString(0, 0.0), "\xF0\x9F\x98\x80 \xC3\xA9");
  TempFile file("floats");
  ASSERT_TRUE(exportScene(first, file.path));
  PluginManager* local = newLocalPluginManager(manager_);
  {
    KeloScene second(local, nullptr, 0);
    ASSERT_FALSE(second.readFile(file.path.c_str(), nullptr, 1, nullptr)) << second.getLastError().message;
    EXPECT_EQ(dumpScene(second), dumpScene(first));
    EXPECT_EQ(param(second, "n", "numbers")->getType(8, 0.0), kParamInt);
    // 1.0 must be written with its fraction; written as 1 it would come back as an integer.
    EXPECT_EQ(param(second, "n", "numbers")->getType(9, 0.0), kParamFloat);
    // Plug-ins that share a name are written with ids and found by them.
    struct Twins final : EnumPluginsCallback {
      std::vector<Plugin*> found;
      int32_t visit(Plugin* p) override {
        if (std::string(p->getPluginName()) == "twin") found.push_back(p);
        return 1;
      }
    } twins;
    second.enumPlugins(&twins);
    // Stops here unless there are two, since both are indexed below.
    ASSERT_EQ(twins.found.size(), 2u);
    // The first twin points to the second and the second to the first. A lookup by name alone
    // could not tell them apart, so this holds only if the ids were written and used.
    EXPECT_EQ(getKeloPluginInterface(twins.found[0])->getParameter("geometry")->getObject(0, 0.0, nullptr),
              twins.found[1]);
    EXPECT_EQ(getKeloPluginInterface(twins.found[1])->getParameter("geometry")->getObject(0, 0.0, nullptr),
              twins.found[0]);
  }
  deletePluginManager(local);
}

}  // namespace

namespace {

// Counts the plug-ins in the manager and not those listed by a scene, so a plug-in that a scene
// made and then lost track of still shows.
int managerPlugins(PluginManager* manager) {
  struct Count final : EnumPluginsCallback {
    int n = 0;
    // The comma operator counts the plug-in and then returns 1.
    int32_t visit(Plugin*) override { return ++n, 1; }
  } count;
  manager->enumPlugins(&count);
  return count.n;
}

// A small file whose line 6 is replaced by each case; line numbers count from 1.
std::string brokenScene(const std::string& line6, const std::string& head = R"("format": "klscene",)",
                        const std::string& version = R"("version": 1,)") {
  return "{\n  " + head + "\n  " + version +
         "\n  \"plugins\": [\n    {\"type\": \"Node\", \"name\": \"a\", \"id\": 1, \"params\": {\n      " + line6 +
         "\n    }},\n    {\"type\": \"Node\", \"name\": \"b\", \"id\": 2},\n    {\"type\": \"Node\", \"name\": \"b\", \"id\": 3}\n  ]\n}\n";
}

TEST_F(SceneFileTest, BrokenFilesFailWithTheirLineAndLeaveTheSceneAsItWas) {
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* message;
  };
  // Seventy brackets inside the outer list pass the limit of 64 nested lists, while the case with
  // 300 open brackets meets the separate limit on JSON nesting.
  std::string deep = R"("nested": {"list": [)";
  for (int i = 0; i < 70; ++i) deep += "[";
  deep += "1";
  for (int i = 0; i < 70; ++i) deep += "]";
  deep += "]}";
  const std::string good = brokenScene(R"("objectID": 1)");
  const std::vector<Case> cases = {
      {"bad JSON", brokenScene(R"("objectID": 1 "visible": true)"), 6, "bad JSON"},
      {"another format", brokenScene(R"("objectID": 1)", R"("format": "usd",)"), 2, "not a klscene file"},
      {"later version", brokenScene(R"("objectID": 1)", R"("format": "klscene",)", R"("version": 2,)"), 3,
       "later than"},
      {"string for a boolean", brokenScene(R"("visible": "yes")"), 6, "parameter 'visible': expects a boolean"},
      {"exponent after Infinity", brokenScene(R"("x": InfinityE-907)"), 6, "bad JSON"},
      {"exponent after NaN", brokenScene(R"("x": {"floats": [NaN.5]})"), 6, "bad JSON"},
      {"lone low surrogate", brokenScene(R"("x": "a\udc01")"), 6, "surrogate"},
      {"invalid UTF-8", brokenScene("\"x\": \"a\xED\""), 6, "bad JSON"},
      {"cut inside a UTF-8 sequence", "{\"format\": \"a\xED", 1, "bad JSON"},
      {"NUL byte", brokenScene(std::string("\"x\": \"a") + '\0' + "b\""), 6, "NUL byte"},
      {"fraction for an integer", brokenScene(R"("objectID": 1.5)"), 6, "expects an integer"},
      {"integer out of range", brokenScene(R"("objectID": 3000000000)"), 6, "32-bit range"},
      {"vector of two", brokenScene(R"("pivot_offset": {"vector": [1, 2]})"), 6, "expects 3 numbers"},
      {"list for a single value", brokenScene(R"("objectID": {"ints": [1]})"), 6, "not a list"},
      {"single for a list", brokenScene(R"("user_attributes_bin": 4)"), 6, "expects a list"},
      {"unknown value form", brokenScene(R"("pivot_offset": {"vectr": [1, 2, 3]})"), 6, "unknown member 'vectr'"},
      {"unknown entry member",
       brokenScene(R"("objectID": 1)").replace(good.find("\"id\": 1"), 7, "\"idx\": 1"), 5, "unknown member 'idx'"},
      {"duplicate parameter", brokenScene("\"objectID\": 1,\n      \"objectID\": 2"), 7, "duplicate parameter"},
      {"duplicate id", brokenScene(R"("objectID": 1)").replace(good.find("\"id\": 3"), 7, "\"id\": 2"), 9,
       "duplicate id 2"},
      {"reference to nothing", brokenScene(R"("geometry": {"plugin": "ghost"})"), 6, "no plug-in named 'ghost'"},
      {"reference to a shared name", brokenScene(R"("geometry": {"plugin": "b"})"), 6, "shared name 'b'"},
      {"reference to no id", brokenScene(R"("geometry": {"plugin": 9})"), 6, "no plug-in of id 9"},
      {"key times not increasing", brokenScene(R"("objectID": {"keys": [[0, 1], [2, 2], [2, 3]]})"), 6,
       "do not increase"},
      {"keys inside a list", brokenScene(R"("x": {"list": [{"keys": [[0, 1]]}]})"), 6, "keys inside a value"},
      {"lists nested too deep", brokenScene(deep), 6, "nested deeper than 64"},
      {"JSON nested too deep", brokenScene("\"x\": " + std::string(300, '[')), 6, "nested too deep"},
      {"truncated", good.substr(0, good.find("\"id\": 1")), 5, "bad JSON"},
      {"empty", "", 1, "bad JSON"},
      {"not an object", "[1, 2]", 1, "a scene file is a JSON object"},
  };
  KeloScene scene(manager_, nullptr, 0);
  ASSERT_FALSE(scene.readFile(kFixture.c_str(), nullptr, 1, nullptr));
  // Count and dump are taken with only the fixture loaded; each failed read must leave the scene
  // matching them.
  const int before = managerPlugins(manager_);
  const std::string dump = dumpScene(scene);
  // The unbroken text must load, or the cases below could fail because of the template and not
  // because of their own change. Reading adds to a scene, so its three plug-ins are taken out
  // again.
  ASSERT_FALSE(scene.readText(good.data(), good.size(), "good.klscene", nullptr)) << scene.getLastError().message;
  scene.deletePlugin(scene.findPlugin("a"), 1);
  scene.deletePlugin(scene.findPlugin("b"), 1);
  // Two plug-ins are named b, so finding and deleting by that name is done twice.
  scene.deletePlugin(scene.findPlugin("b"), 1);
  ASSERT_EQ(scene.getNumPlugins(), 6);
  for (const Case& c : cases) {
    // The length is passed along with the pointer, so the case with a NUL byte reaches the reader
    // whole. The name is only a label for messages; no such file is opened.
    const ErrorCode error = scene.readText(c.text.data(), c.text.size(), "broken.klscene", nullptr);
    EXPECT_TRUE(error) << c.what;
    const KeloParseError& last = scene.getLastError();
    EXPECT_EQ(last.file, "broken.klscene") << c.what;
    EXPECT_EQ(last.line, c.line) << c.what << ": " << last.message;
    EXPECT_NE(last.message.find(c.message), std::string::npos) << c.what << ": " << last.message;
    EXPECT_EQ(scene.getNumPlugins(), 6) << c.what;
    // Some cases fail at a reference or a later entry, when plug-ins may already have been made.
    // Those must leave the manager too, not just the scene.
    EXPECT_EQ(managerPlugins(manager_), before) << c.what;
  }
  EXPECT_EQ(dumpScene(scene), dump);
}

TEST_F(SceneFileTest, DefaultSceneHoldsWhatItsFileMade) {
  KeloScene* scene = keloNewDefaultKeloScene(kFixture.c_str(), manager_, nullptr, 0, nullptr);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->getNumPlugins(), 6);
  EXPECT_EQ(scene->getPluginManager(), manager_);
  // A scene from keloNewDefaultKeloScene is given back through this call, which also deletes the
  // plug-ins it made, as the count of 0 in the manager shows.
  keloDeleteDefaultKeloScene(scene);
  EXPECT_EQ(managerPlugins(manager_), 0);
}

TEST_F(SceneFileTest, MissingFileNamesItsPath) {
  KeloScene scene(manager_, nullptr, 0);
  const std::string path = std::string(KELO_TEST_DATA) + "/no-such.klscene";
  EXPECT_TRUE(scene.readFile(path.c_str(), nullptr, 1, nullptr));
  EXPECT_NE(scene.getLastError().message.find(path), std::string::npos);
  // This way of loading has no error code to return, so a failed read shows as a null scene.
  EXPECT_EQ(keloNewDefaultKeloScene(path.c_str(), manager_, nullptr, 0, nullptr), nullptr);
}

TEST_F(SceneFileTest, DevicesAndPipesAreRefusedWithoutReading) {
  const TempFile pipe("pipe");
  // mkfifo fails if the path exists, so a leftover from an earlier run with the same process id is
  // removed first. The TempFile removes the pipe itself at the end.
  std::remove(pipe.path.c_str());
  ASSERT_EQ(mkfifo(pipe.path.c_str(), 0600), 0);
  // /dev/zero has no end, and a pipe without a writer can block whoever opens it. A reader that
  // did not check the kind of file first would hang here and not merely fail.
  for (const std::string& path : {std::string("/dev/zero"), pipe.path}) {
    KeloScene scene(manager_, nullptr, 0);
    const ErrorCode error = scene.readFile(path.c_str(), nullptr, 1, nullptr);
    ASSERT_TRUE(error) << path;
    EXPECT_EQ(scene.getLastError().message, "cannot read " + path + ": not a regular file");
    EXPECT_EQ(scene.getNumPlugins(), 0);
  }
}

// A file named as a scene is read whole only when it starts as one and fits
// in what memory is left: a 2 GiB sparse file (what a peer may name) and a
// sparse one that starts as a scene but is larger than a quarter of the
// memory left are refused at once, holding a few KiB of them.
TEST_F(SceneFileTest, ASparseFileIsRefusedByItsFirstBytesAndTheMemoryLeft) {
  // The huge case asks for twice this, half of the memory left at this moment. It is dropped when
  // that size is not below kMaxSceneFileBytes.
  const uint64_t quarterLeft = KUtils::memoryLeftBytes() / 4;
  ASSERT_GT(quarterLeft, 0u);
  struct Case {
    const char* stem;
    std::string start;
    uint64_t size;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"sparse", "", uint64_t{2} << 30, ": does not start as a scene (a JSON object)"},
      {"foreign", "PK\x03\x04", uint64_t{2} << 30, ": does not start as a scene (a JSON object)"},
  };
  // Twice the quarter: the memory left may change between two looks.
  if (2 * quarterLeft < KUtils::kMaxSceneFileBytes)
    cases.push_back({"huge", "{\"format\": \"klscene\"", 2 * quarterLeft, " bytes, a quarter of the memory left"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    const TempFile file(c.stem);
    {
      // The temporary stream is closed at the end of this statement, so the first bytes are in the
      // file before its size is changed.
      std::ofstream(file.path, std::ios::binary) << c.start;
    }
    // Extends the file without writing its contents. The added part reads as zeros, so the case
    // with an empty start has no opening brace to find.
    ASSERT_EQ(::truncate(file.path.c_str(), static_cast<off_t>(c.size)), 0);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    KeloScene scene(manager_, nullptr, 0);
    ASSERT_TRUE(scene.readFile(file.path.c_str(), nullptr, 1, nullptr));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const std::string& message = scene.getLastError().message;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(message.rfind("cannot read " + file.path + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    // ru_maxrss is the peak in KiB on Linux, so 64 << 10 allows 65536 KiB, or 64 MiB. Reading a 2
    // GiB file whole would push the peak far beyond that.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 << 10) << "KiB more at the peak";
    EXPECT_EQ(scene.getNumPlugins(), 0);
  }
}

TEST_F(SceneFileTest, UnknownTypeIsSkippedWithAWarningAndReferencesToItReadNull) {
  // The reference comes before the plug-in it names, and that plug-in is in the file but of an
  // unknown type. This differs from a name found nowhere, which makes the read fail.
  const std::string text = R"({"format": "klscene", "version": 1, "plugins": [
    {"type": "Node", "name": "n", "params": {"geometry": {"plugin": "alien"}}},
    {"type": "AlienGeometry", "name": "alien", "params": {"whatever": 1}}]})";
  KeloScene scene(manager_, nullptr, 0);
  RecordingProgress progress;
  ASSERT_FALSE(scene.readText(text.data(), text.size(), "alien", &progress)) << scene.getLastError().message;
  // Only the node is made; the entry of unknown type is left out and the read still succeeds.
  EXPECT_EQ(scene.getNumPlugins(), 1);
  EXPECT_EQ(param(scene, "n", "geometry")->getObject(0, 0.0, nullptr), nullptr);
  const auto warnings = progress.textsAt(kMessageWarning);
  // One warning for the skipped entry; the reference to it adds none.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("AlienGeometry"), std::string::npos);
}

TEST_F(SceneFileTest, WritesReplaceTheKeyAtTheirTimeOrAddOne) {
  KeloScene scene(manager_, nullptr, 0);
  ASSERT_FALSE(scene.readFile(kFixture.c_str(), nullptr, 1, nullptr));
  KeloPluginParameter* intensity = param(scene, "sun", "intensity");
  auto* set = static_cast<KeloSettableParamInterface*>(intensity->getInterface(kSettableParamInterfaceId));
  auto* keys = static_cast<KeloKeyframeParamInterface*>(intensity->getInterface(kKeyframeInterfaceId));
  // The value has keys 1 at time 0 and 3 at time 2. A write at exactly 2 replaces the second key,
  // so the count stays 2 and time 1 now reads (1 + 5) / 2 = 3.
  set->setFloat(5.0f, 0, 2.0);
  EXPECT_EQ(keys->getNumKeys(), 2);
  EXPECT_FLOAT_EQ(intensity->getFloat(0, 1.0), 3.0f);
  // There is no key at time 1, so one is added between the others. The halves then read (1 + 7) /
  // 2 = 4 at 0.5 and (7 + 5) / 2 = 6 at 1.5.
  set->setFloat(7.0f, 0, 1.0);
  EXPECT_EQ(keys->getNumKeys(), 3);
  EXPECT_FLOAT_EQ(intensity->getFloat(0, 0.5), 4.0f);
  EXPECT_FLOAT_EQ(intensity->getFloat(0, 1.5), 6.0f);

  // A static value is replaced whatever the time, and stays without keys.
  KeloPluginParameter* radius = param(scene, "sun", "radius");
  static_cast<KeloSettableParamInterface*>(radius->getInterface(kSettableParamInterfaceId))->setFloat(4.0f, 0, 3.0);
  EXPECT_FLOAT_EQ(radius->getFloat(0, 0.0), 4.0f);
  EXPECT_EQ(radius->getInterface(kKeyframeInterfaceId), nullptr);

  // An element of a list.
  KeloPluginParameter* faces = param(scene, "cube", "faces");
  // Index 3 lies inside the list, so the element is replaced and the count stays 36.
  static_cast<KeloSettableParamInterface*>(faces->getInterface(kSettableParamInterfaceId))->setInt(99, 3, 0.0);
  EXPECT_EQ(faces->getInt(3, 0.0), 99);
  EXPECT_EQ(faces->getCount(0.0), 36);
}

TEST_F(SceneFileTest, ClearingTheCacheDropsEvaluatedValuesAndIsCounted) {
  KeloScene scene(manager_, nullptr, 0);
  ASSERT_FALSE(scene.readFile(kFixture.c_str(), nullptr, 1, nullptr));
  // The count of clearings belongs to the concrete class and not to the parameter interface, hence
  // the cast.
  auto* transform = dynamic_cast<FactoryParamValue*>(param(scene, "box01", "transform"));
  ASSERT_NE(transform, nullptr);
  const int before = transform->cacheClearings();
  // Evaluated between two keys before the clearing, so the same time can be asked again
  // afterwards.
  const DoubleTransform first = transform->getTransform(0, 0.5);
  static_cast<KeloParamCacheInterface*>(transform->getInterface(kParamCacheInterfaceId))->invalidate();
  EXPECT_EQ(transform->cacheClearings(), before + 1);
  // The value is worked out from the keys again and must be exactly equal, not just close:
  // clearing drops results, never the keys.
  EXPECT_EQ(transform->getTransform(0, 0.5), first);
}

TEST_F(SceneFileTest, DeletedPluginsReadNullAndExportLeavesOutMarkedOnes) {
  KeloScene scene(manager_, nullptr, 0);
  ASSERT_FALSE(scene.readFile(kFixture.c_str(), nullptr, 1, nullptr));
  Plugin* camera = scene.findPlugin("cam");
  // Attaching this shared marker object is what keeps a plug-in out of the export. The camera
  // stays in the scene and is only left out of the file.
  camera->addInterface(&dontExportInterface, 0);
  EXPECT_EQ(scene.deletePlugin(scene.findPlugin("sun")->instanceId(), 1), 1);
  // The list on box01 still has its entry for the deleted light, which now reads null and no
  // longer points at the old plug-in.
  EXPECT_EQ(param(scene, "box01", "lights")->getObject(0, 0.0, nullptr), nullptr);
  EXPECT_EQ(scene.findPlugin("sun"), nullptr);

  TempFile file("marked");
  ASSERT_TRUE(exportScene(scene, file.path));
  const std::string text = readText(file.path);
  EXPECT_EQ(text.find("CameraPhysical"), std::string::npos);
  EXPECT_NE(text.find("GeomStaticMesh"), std::string::npos);
  // The marker is shared and not owned by the camera, so it is taken off again once the file is
  // written.
  camera->removeInterface(&dontExportInterface);

  SceneInfoWithPlugMan info(&scene);
  const std::string bad = "/nonexistent-folder/scene.klscene";
  KeloPluginsExporterBase* exporter = KeloPluginsExporterBaseExt::newKeloPluginsExporter(info, bad.c_str(), 1, nullptr);
  // The folder does not exist, so the export returns 0 and the exporter keeps a message with the
  // path. It still has to be deleted after a failure.
  EXPECT_EQ(exporter->exportScene(1, 0.0, -1e28, 1e300, 0), 0);
  EXPECT_NE(exporter->lastError().find(bad), std::string::npos);
  KeloPluginsExporterBase::deleteKeloPluginsExporter(exporter);
}

TEST_F(SceneFileTest, ExportKeepsOnlyKeysWithinItsRange) {
  KeloScene scene(manager_, nullptr, 0);
  ASSERT_FALSE(scene.readFile(kFixture.c_str(), nullptr, 1, nullptr));
  TempFile file("range");
  // Of the keys at 0, 1 and 2, only the one at 1 lies between 0.5 and 1.5.
  ASSERT_TRUE(exportScene(scene, file.path, 0.5, 1.5));
  PluginManager* local = newLocalPluginManager(manager_);
  {
    KeloScene back(local, nullptr, 0);
    ASSERT_FALSE(back.readFile(file.path.c_str(), nullptr, 1, nullptr)) << back.getLastError().message;
    auto* keys = static_cast<KeloKeyframeParamInterface*>(
        param(back, "box01", "transform")->getInterface(kKeyframeInterfaceId));
    // A single remaining key is still written as a key: the value read back must answer the
    // keyframe interface and not turn static.
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->getNumKeys(), 1);
    EXPECT_EQ(keys->getKeyTime(0), 1.0);
  }
  deletePluginManager(local);
}

TEST(SceneFileConcurrencyTest, ThreadsReadOneAnimatedValueAtOnce) {
  KeloValue a;
  a.type = kParamVector;
  a.list = true;
  // Copied while the list is still empty, so b takes over only the type and the list flag; the
  // loop fills each with its own points.
  KeloValue b = a;
  for (int i = 0; i < 64; ++i) {
    // Element i goes from x = i at time 0 to x = i + 8 at time 1, so the expected value at any
    // time is i + 8 * time.
    a.vectors.push_back({static_cast<float>(i), 0, 0});
    b.vectors.push_back({static_cast<float>(i) + 8.0f, 0, 0});
  }
  FactoryParamValue value("points", std::vector<FactoryParamValue::Key>{{0.0, a}, {1.0, b}});
  std::vector<std::thread> threads;
  // Counted with an atomic because the four threads add to it at once; it is checked once, after
  // they have finished.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value, since the loop changes t while earlier threads may
    // still be starting. The parameter value is shared by reference, which is the point of the
    // test.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        // Sixteen times from 0 to 15/16, shifted by the thread number. The threads ask for
        // different times at one moment and for the same ones soon after, so evaluated values are
        // both replaced and reused.
        const double time = ((i + t) % 16) / 16.0;
        const SharedArray<Vector> list = value.getVectorList(time);
        // The count is tested first, so a short list is never indexed. At time 0.5, element 5
        // should be 5 + 4 = 9.
        if (list.count() != 64 || std::abs(list[5].x - (5.0f + 8.0f * static_cast<float>(time))) > 1e-4f) ++wrong;
        // Reads one element without taking the whole list, so both ways of reading run against
        // each other.
        if (std::abs(value.getVector(7, time).x - (7.0f + 8.0f * static_cast<float>(time))) > 1e-4f) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

namespace {

TEST_F(SceneFileTest, PluginsAreMadeByTypeIdOrNameFoundDeletedAndFreed) {
  KeloScene scene(manager_, nullptr, 0);
  // The last argument is the instance id the plug-in is to have, as the next checks show.
  Plugin* byId = scene.newPluginWithoutParams(2004101811, "node", 500);  // the Node type
  ASSERT_NE(byId, nullptr);
  EXPECT_EQ(byId->instanceId(), 500u);
  EXPECT_STREQ(getPluginTypeName(byId), "Node");
  Plugin* byName = scene.newPlugin2("LightSphere", "light");
  ASSERT_NE(byName, nullptr);
  // An unknown type, by name here and by id below, gives null and makes nothing.
  EXPECT_EQ(scene.newPlugin2("NoSuchType", "x"), nullptr);
  EXPECT_EQ(scene.newPlugin(12345, "x"), nullptr);
  // The braces give the number the id's exact type, so the overload that searches by id is chosen.
  EXPECT_EQ(scene.findPlugin(uint64_t{500}), byId);
  EXPECT_EQ(scene.findPlugin("light"), byName);
  EXPECT_EQ(scene.findPlugin("nobody"), nullptr);

  // A value made for a plug-in reads back and goes with it.
  FactoryParamValue* radius = FactoryParamValue::newParamValue(byName, scene.paramValues(), "radius");
  ASSERT_NE(radius, nullptr);
  radius->setFloat(3.0f, 0, 0.0);
  EXPECT_FLOAT_EQ(getKeloPluginInterface(byName)->getParameter("radius")->getFloat(0, 0.0), 3.0f);
  // The scene's store owns the value made above, and deleting the plug-in empties it again, so
  // radius must not be used after that.
  EXPECT_EQ(scene.paramValues().size(), 1u);
  EXPECT_EQ(scene.deletePlugin(byName, 1), 1);
  EXPECT_EQ(scene.paramValues().size(), 0u);
  // The scene no longer holds this plug-in, so a second delete finds nothing and returns 0.
  EXPECT_EQ(scene.deletePlugin(byName, 1), 0);

  ASSERT_FALSE(scene.readFile(kFixture.c_str(), nullptr, 1, nullptr));
  // Reading adds to what is there: the node made above and the six of the fixture.
  EXPECT_EQ(scene.getNumPlugins(), 7);
  scene.freeMem();
  EXPECT_EQ(scene.getNumPlugins(), 0);
  EXPECT_EQ(managerPlugins(manager_), 0);
}

}  // namespace

namespace {

// Refuses the types it is given and records every type it was asked about.
struct RefusingFilter final : ScenePluginFilter {
  std::vector<std::string> refused;
  std::vector<std::string> asked;
  // Returns 0 to refuse and 1 to accept. The reason arrives empty and is left so even when
  // refusing, and flags is the 0 that the test hands to readFileEx.
  int acceptPluginType(const CharString& typeName, CharString& reason, int flags) override {
    asked.emplace_back(typeName.ptr());
    EXPECT_EQ(reason.length(), 0);
    EXPECT_EQ(flags, 0);
    // The elements are strings, so this compares the text of the names and not pointers.
    const bool refuse = std::find(refused.begin(), refused.end(), typeName.ptr()) != refused.end();
    return refuse ? 0 : 1;
  }
};

TEST_F(SceneFileTest, ReadFileExMakesOnlyTheTypesItsFilterAccepts) {
  RefusingFilter filter;
  filter.refused = {"LightSphere", "BRDFDiffuse"};
  KeloScene scene(manager_, nullptr, 0);
  RecordingProgress progress;
  ASSERT_FALSE(scene.readFileEx(kFixture.c_str(), &filter, nullptr, 0, &progress)) << scene.getLastError().message;
  // The filter is asked in file order, about refused types as well as accepted ones.
  EXPECT_EQ(filter.asked, (std::vector<std::string>{"Node", "GeomStaticMesh", "MtlSingleBRDF", "BRDFDiffuse",
                                                    "LightSphere", "CameraPhysical"}));
  EXPECT_EQ(scene.getNumPlugins(), 4);
  EXPECT_EQ(scene.findPlugin("sun"), nullptr);
  EXPECT_EQ(scene.findPlugin("red_brdf"), nullptr);
  // References to refused plug-ins read null; refusing is no warning.
  EXPECT_EQ(param(scene, "box01", "lights")->getObject(0, 0.0, nullptr), nullptr);
  EXPECT_EQ(param(scene, "red", "brdf")->getObject(0, 0.0, nullptr), nullptr);
  EXPECT_EQ(param(scene, "box01", "geometry")->getObject(0, 0.0, nullptr), scene.findPlugin("cube"));
  // Refusing is the caller's choice and stays silent, unlike an unknown type, which gives a
  // warning.
  EXPECT_TRUE(progress.textsAt(kMessageWarning).empty());

  // Without a filter every type is made; a bad file fails as through readFile.
  KeloScene all(manager_, nullptr, 0);
  ASSERT_FALSE(all.readFileEx(kFixture.c_str(), nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(all.getNumPlugins(), 6);
  const std::string missing = std::string(KELO_TEST_DATA) + "/no-such.klscene";
  EXPECT_TRUE(all.readFileEx(missing.c_str(), &filter, nullptr, 0, nullptr));
  // The failed read leaves the six plug-ins of the earlier one in place.
  EXPECT_EQ(all.getNumPlugins(), 6);
}

const char* testTitle() { return "Pellorn review"; }
const char* testVersion() { return "6.2.1"; }
// Stands for a text function that has nothing to give, which differs from having no function at
// all; both are tried below.
const char* noText() { return nullptr; }

TEST_F(SceneFileTest, ExportThroughTheManagerNamesTheProducerFromTheSettingsHolder) {
  KeloScene scene(manager_, nullptr, 0);
  ASSERT_FALSE(scene.readFile(kFixture.c_str(), nullptr, 1, nullptr));
  // A plug-in made outside the scene is exported with the manager's others.
  uint64_t id = 0;
  // Made directly in the manager, so the scene does not own it and the test must delete it at the
  // end.
  Plugin* outside = manager_->newPlugin(manager_->getPluginDescByName("Node")->getPluginID(), nullptr, &id);
  outside->setPluginName("outside");

  struct Case {
    KeloSettingsHolder::TextFunction title, version;
    const char* generator;
  };
  // Title and version are joined with one space. If either is missing, through a null function or
  // a null text, the other stands alone without the space.
  for (const Case& c : {Case{&testTitle, &testVersion, "Pellorn review 6.2.1"},
                        Case{&getKLSceneTitleString, &getVersionString, "kelo 1.0"},
                        Case{&testTitle, &noText, "Pellorn review"}, Case{nullptr, &testVersion, "6.2.1"}}) {
    KeloSettingsHolder settings(c.title, c.version);
    KeloParams params;
    params.setDefaults();
    // Built from the manager and not from the scene, so the export takes in the plug-in made
    // outside.
    SceneInfoWithPlugMan info(manager_, &params, &settings);
    TempFile file("producer");
    KeloPluginsExporterBase* exporter =
        KeloPluginsExporterBaseExt::newKeloPluginsExporter(info, file.path.c_str(), 1, nullptr);
    ASSERT_NE(exporter->exportScene(1, 0.0, -1e28, std::numeric_limits<double>::max(), 0), 0) << exporter->lastError();
    KeloPluginsExporterBase::deleteKeloPluginsExporter(exporter);
    const std::string text = readText(file.path);
    // The pattern includes the closing quote, so the whole generator text must match and not just
    // its beginning.
    EXPECT_NE(text.find(std::string("\"generator\":\"") + c.generator + "\""), std::string::npos) << text.substr(0, 80);

    PluginManager* local = newLocalPluginManager(manager_);
    {
      KeloScene back(local, nullptr, 0);
      ASSERT_FALSE(back.readFile(file.path.c_str(), nullptr, 1, nullptr)) << back.getLastError().message;
      // The six of the fixture and the one made outside.
      EXPECT_EQ(back.getNumPlugins(), 7);
      EXPECT_NE(back.findPlugin("outside"), nullptr);
    }
    deletePluginManager(local);
  }
  // Without a holder the core names itself.
  TempFile file("default-producer");
  // exportScene builds its info from the scene alone, without a settings holder.
  ASSERT_TRUE(exportScene(scene, file.path));
  EXPECT_NE(readText(file.path).find("\"generator\":\"kelo 1.0\""), std::string::npos);
  manager_->deletePlugin(outside);
}

// Parameter objects that hold another kind than the type declares (a list
// for a single value, a flag for a text, a single value for a list) are
// written in the declared kind, so the file reads back.
TEST_F(SceneFileTest, ValuesHeldInAnotherKindAreWrittenInTheDeclaredKindAndReadBack) {
  const auto value = [](int32_t type, bool list, std::vector<int32_t> ints, std::vector<float> floats = {},
                        std::vector<std::optional<std::string>> texts = {}) {
    KeloValue v;
    v.type = type;
    v.list = list;
    v.ints = std::move(ints);
    v.floats = std::move(floats);
    v.texts = std::move(texts);
    return v;
  };
  struct Case {
    const char* node;
    const char* param;
    KeloValue held;
    const char* written;  // the parameter's text in the file
  };
  // The held kind clashes with the declared one in each row. A flag has no text, so null is
  // written; a list gives its first element to a single value; 3.0 becomes 3; a single 7 becomes a
  // list of one. An empty list has nothing to give, so that parameter is left out.
  const Case cases[] = {
      {"flagged", "user_attributes", value(kParamBool, false, {1}), R"("user_attributes":null)"},
      {"listed", "user_attributes", value(kParamString, true, {}, {}, {"first", "second"}),
       R"("user_attributes":"first")"},
      {"listed", "visible", value(kParamInt, true, {0}), R"("visible":0)"},
      {"flagged", "nsamples", value(kParamFloat, false, {}, {3.0f}), R"("nsamples":3)"},
      {"flagged", "user_attributes_bin", value(kParamInt, false, {7}), R"("user_attributes_bin":{"ints":[7]})"},
      {"emptied", "nsamples", value(kParamInt, true, {}), nullptr},  // left to the default
  };
  KeloScene scene(manager_, nullptr, 0);
  std::vector<std::unique_ptr<FactoryParamValue>> held;
  for (const Case& c : cases) {
    // Several rows name the same node, so it is made once and then found again.
    Plugin* node = scene.findPlugin(c.node);
    if (!node) node = scene.newPluginWithoutParams(2004101811, c.node, 0);  // the Node type
    ASSERT_NE(node, nullptr);
    held.push_back(std::make_unique<FactoryParamValue>(c.param, c.held));
    // The node is handed a plain pointer, and held keeps the object alive until after the export.
    getKeloPluginInterface(node)->setParameter(held.back().get());
  }
  TempFile file("declared-kinds");
  ASSERT_TRUE(exportScene(scene, file.path));
  const std::string text = readText(file.path);
  for (const Case& c : cases) {
    if (c.written) {
      EXPECT_NE(text.find(c.written), std::string::npos) << c.written << " in " << text;
    }
  }
  // Looks for the parameter right after its own node's name, since nsamples is rightly written for
  // another node.
  EXPECT_EQ(text.find(R"("name":"emptied","params":{"nsamples")"), std::string::npos) << text;

  PluginManager* local = newLocalPluginManager(manager_);
  {
    KeloScene back(local, nullptr, 0);
    ASSERT_FALSE(back.readFile(file.path.c_str(), nullptr, 1, nullptr)) << back.getLastError().message;
    // -1 marks a single value: the list of two texts came back as one text.
    EXPECT_EQ(param(back, "listed", "user_attributes")->getCount(0.0), -1);
    EXPECT_STREQ(param(back, "listed", "user_attributes")->getString(0, 0.0), "first");
    EXPECT_EQ(param(back, "listed", "visible")->getBool(0, 0.0), 0);
    EXPECT_EQ(param(back, "flagged", "nsamples")->getInt(0, 0.0), 3);
    // The other way round: a single integer came back as a list with one element.
    EXPECT_EQ(param(back, "flagged", "user_attributes_bin")->getCount(0.0), 1);
    EXPECT_EQ(param(back, "flagged", "user_attributes_bin")->getInt(0, 0.0), 7);
  }
  deletePluginManager(local);
}

TEST_F(SceneFileTest, AValueWithoutKeysInTheRangeIsWrittenAtTheExportTime) {
  KeloScene scene(manager_, nullptr, 0);
  ASSERT_FALSE(scene.readFile(kFixture.c_str(), nullptr, 1, nullptr));
  struct Case {
    double time, start, end;
    int keys;           // in the file read back; -1: written as a static value
    double offsetX;     // of the transform read back at time 0.5
  };
  // The keys have x 0, 10, 10 at times 0, 1, 2. The first range keeps only the key at 1, which
  // holds at 0.5 and gives 10. The next two contain no key, so the value at the export time is
  // written as static: 5 at 0.5 and 10 at 1.5. The last keeps all three, and 0.5 interpolates to
  // 5.
  for (const Case& c : {Case{0.0, 0.5, 1.5, 1, 10.0}, Case{0.5, 5.0, 6.0, -1, 5.0}, Case{1.5, -3.0, -1.0, -1, 10.0},
                        Case{0.0, -1e28, 1e300, 3, 5.0}}) {
    TempFile file("export-time");
    SceneInfoWithPlugMan info(&scene);
    KeloPluginsExporterBase* exporter =
        KeloPluginsExporterBaseExt::newKeloPluginsExporter(info, file.path.c_str(), 1, nullptr);
    ASSERT_NE(exporter->exportScene(1, c.time, c.start, c.end, 0), 0);
    KeloPluginsExporterBase::deleteKeloPluginsExporter(exporter);
    PluginManager* local = newLocalPluginManager(manager_);
    {
      KeloScene back(local, nullptr, 0);
      ASSERT_FALSE(back.readFile(file.path.c_str(), nullptr, 1, nullptr)) << back.getLastError().message;
      KeloPluginParameter* transform = param(back, "box01", "transform");
      auto* keys = static_cast<KeloKeyframeParamInterface*>(transform->getInterface(kKeyframeInterfaceId));
      // A missing keyframe interface counts as -1, which keeps a static value apart from one with
      // a single key.
      EXPECT_EQ(keys ? keys->getNumKeys() : -1, c.keys) << c.start;
      EXPECT_NEAR(transform->getTransform(0, 0.5).offset[0], c.offsetX, 1e-9) << c.start;
    }
    deletePluginManager(local);
  }
}

}  // namespace

namespace {

TEST_F(SceneFileTest, SceneAnswersOnlyTheInterfacesAttachedToIt) {
  // Made before the scene, so it outlives the scene it is attached to.
  struct Attached final : PluginInterface {
    uint64_t getInterfaceID() const override { return 2023081719; }
    PluginBase* getOwner() const override { return nullptr; }
  } attached;
  KeloScene scene(manager_, nullptr, 0);
  PluginBase& base = scene;
  // The scene answers none of these four ids by itself: each gives null as long as nothing with
  // that id is attached.
  for (uint64_t usd : {uint64_t{2023251017}, uint64_t{2022120814}, uint64_t{2021022603}, uint64_t{2021092901}}) {
    EXPECT_EQ(base.getInterface(usd), nullptr) << usd;
  }
  base.addInterface(&attached, 0);
  // Found by the id that the object reports, and returned as the very object that was attached.
  EXPECT_EQ(base.getInterface(2023081719), &attached);
  // Detaching reports success, and the id is unanswered again afterwards.
  EXPECT_TRUE(base.removeInterface(&attached));
  EXPECT_EQ(base.getInterface(2023081719), nullptr);
}

}  // namespace
