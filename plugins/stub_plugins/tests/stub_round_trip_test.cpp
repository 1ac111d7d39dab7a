// Every declared input of every type, given a value of its kind that is not
// its default, through the library loaded from disk: set on an instance of a
// scene, read back from the instance, written to a scene file, read from the
// file into a second scene through the same declarations and compared, and
// deleted with both scenes.

#include <gtest/gtest.h>
#include <kelo/scene.h>
#include <kelo/scene_exporter.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "catalogue_fixture.h"

namespace {

using namespace stub_test;

// A value that is not `def` for each element `k` of parameter `seed`.
float otherFloat(float def, int seed, int k) {
  const float v = 0.375f + static_cast<float>(seed % 97) + 0.25f * static_cast<float>(k);
  return v == def ? v + 1.0f : v;
}
int32_t otherInt(int32_t def, int seed, int k) {
  const int32_t v = 11 + seed % 89 + 3 * k;
  return v == def ? v + 1 : v;
}
Vector otherVector(const Vector& def, int seed, int k) {
  return {otherFloat(def.x, seed, k), -1.5f - static_cast<float>(k), 2.0f};
}
Color otherColor(const Color& def, int seed, int k) {
  return {otherFloat(def.r, seed, k), 0.125f, 0.875f - 0.0625f * static_cast<float>(k)};
}
Matrix otherMatrix(int seed, int k) {
  const float s = static_cast<float>(seed % 7 + k);
  return Matrix{{2, s, 0}, {0.5f, 3, 0}, {0, 0.25f, -1}};
}
TraceTransform otherTransform(int seed, int k) {
  return TraceTransform{otherMatrix(seed, k), {1.5, -2.0 - k, 1e6 + seed}};
}

// The number of elements a value of the declaration holds: one for a single
// value, lists of 0, 1 and 3 in turn for a list of any length.
int elementsFor(int count, int seed) {
  if (count > 0) return count;
  static const int lengths[] = {0, 1, 3};
  return lengths[seed % 3];
}

// Any values: an int, a nested list of a float and a text, and a colour.
KeloValue nestedList(int seed) {
  KeloValue inner;
  inner.type = kParamList;
  inner.list = true;
  inner.items.resize(2);
  inner.items[0].type = kParamFloat;
  inner.items[0].floats = {2.5f + static_cast<float>(seed)};
  inner.items[1].type = kParamString;
  inner.items[1].texts = {"nested " + std::to_string(seed)};
  KeloValue out;
  out.type = kParamList;
  out.list = true;
  out.items.resize(3);
  out.items[0].type = kParamInt;
  out.items[0].ints = {seed};
  out.items[1] = std::move(inner);
  out.items[2].type = kParamColor;
  out.items[2].colors = {Color{0.5f, 0.25f, 1}};
  return out;
}

// A value of the declaration's kind other than its default. Single texture
// inputs at odd positions link to `target` (every other one to its output
// "color"); lists of textures hold constants, as a scene file writes them.
KeloValue valueFor(const KeloParamDef& d, int seed, Plugin* target) {
  if (d.type == kParamList) return nestedList(seed);
  KeloValue v;
  const int n = d.count == -1 ? 1 : elementsFor(d.count, seed);
  v.list = d.count != -1;
  const KeloParamDefault& def = d.defaultValue;
  const bool texture = d.type >= kParamTextureFloat || d.type == kParamTexture;
  if (d.type == kParamPlugin || (texture && d.count == -1 && seed % 2 == 1)) {
    v.type = kParamPlugin;
    for (int k = 0; k < n; ++k) {
      KeloValueRef ref{target, std::nullopt, -1};
      if (seed % 4 == 3) ref.output = "color";
      v.refs.push_back(ref);
    }
    return v;
  }
  for (int k = 0; k < n; ++k) {
    switch (d.type) {
      case kParamBool:
        v.type = kParamBool;
        v.ints.push_back(def.intValue ? 0 : 1);
        break;
      case kParamInt:
      case kParamTextureInt:
        v.type = kParamInt;
        v.ints.push_back(otherInt(def.intValue, seed, k));
        break;
      case kParamFloat:
      case kParamTextureFloat:
        v.type = kParamFloat;
        v.floats.push_back(otherFloat(def.floatValue, seed, k));
        break;
      case kParamDouble:
        v.type = kParamDouble;
        v.doubles.push_back(def.doubleValue == 1e9 + seed ? 2e9 : 1e9 + seed);
        break;
      case kParamVector:
      case kParamTextureVector:
        v.type = kParamVector;
        v.vectors.push_back(otherVector(def.vector, seed, k));
        break;
      case kParamColor:
        v.type = kParamColor;
        v.colors.push_back(otherColor(def.color, seed, k));
        break;
      case kParamAColor:
      case kParamTexture:
        v.type = kParamAColor;
        v.acolors.push_back(AColor{otherColor(def.acolor.color, seed, k), 0.5f});
        break;
      case kParamMatrix:
      case kParamTextureMatrix:
        v.type = kParamMatrix;
        v.matrices.push_back(otherMatrix(seed, k));
        break;
      case kParamTransform:
      case kParamTextureTransform:
        v.type = kParamTransform;
        v.transforms.push_back(otherTransform(seed, k));
        break;
      case kParamString:
        v.type = kParamString;
        v.texts.emplace_back("value " + std::to_string(seed) + "/" + std::to_string(k));
        break;
      default:
        ADD_FAILURE() << d.name << ": no value for kind " << d.type;
        break;
    }
  }
  if (v.type == kParamUnknown) v.type = kParamInt;  // an empty list still has a kind
  return v;
}

const char* pluginName(PluginBase* object) {
  auto* plugin = dynamic_cast<Plugin*>(object);
  return plugin && plugin->getPluginName() ? plugin->getPluginName() : "";
}

// Compares two parameters element by element through the reading interface
// (links by the linked plug-in's name and output); booleans compare as ints.
void expectSameValue(KeloPluginParameter& a, KeloPluginParameter& b) {
  const int count = a.getCount(0);
  ASSERT_EQ(b.getCount(0), count);
  for (int i = 0; i < std::max(count, 1) && count != 0; ++i) {
    SCOPED_TRACE("element " + std::to_string(i));
    const int type = a.getType(i, 0);
    const auto same = [](int x, int y) {
      return x == y || (x == kParamBool && y == kParamInt) || (x == kParamInt && y == kParamBool);
    };
    ASSERT_TRUE(same(type, b.getType(i, 0))) << type << " " << b.getType(i, 0);
    switch (type) {
      case kParamInt:
      case kParamBool:
        EXPECT_EQ(a.getInt(i, 0), b.getInt(i, 0));
        break;
      case kParamFloat:
        EXPECT_EQ(a.getFloat(i, 0), b.getFloat(i, 0));
        break;
      case kParamDouble:
        EXPECT_EQ(a.getDouble(i, 0), b.getDouble(i, 0));
        break;
      case kParamVector:
        EXPECT_EQ(a.getVector(i, 0), b.getVector(i, 0));
        break;
      case kParamColor:
        EXPECT_EQ(a.getColor(i, 0), b.getColor(i, 0));
        break;
      case kParamAColor:
        EXPECT_EQ(a.getAColor(i, 0), b.getAColor(i, 0));
        break;
      case kParamMatrix:
        EXPECT_EQ(a.getMatrix(i, 0), b.getMatrix(i, 0));
        break;
      case kParamTransform:
        EXPECT_EQ(a.getTransform(i, 0), b.getTransform(i, 0));
        break;
      case kParamString: {
        const char* x = a.getString(i, 0);
        ASSERT_NE(x, nullptr);
        expectText(b.getString(i, 0), x);
        break;
      }
      case kParamPlugin: {
        const char* outA = nullptr;
        const char* outB = nullptr;
        PluginBase* objA = a.getObject(i, 0, &outA);
        PluginBase* objB = b.getObject(i, 0, &outB);
        ASSERT_NE(objA, nullptr);
        ASSERT_NE(objB, nullptr);
        EXPECT_STREQ(pluginName(objA), pluginName(objB));
        expectText(outB, outA);
        break;
      }
      case kParamList:
        ASSERT_TRUE(a.openNestedListAt(i));
        ASSERT_TRUE(b.openNestedListAt(i));
        expectSameValue(a, b);
        a.closeNestedList();
        b.closeNestedList();
        break;
      default:
        ADD_FAILURE() << "kind " << type;
        break;
    }
  }
}

// Whether a single value differs from the declared default.
bool differsFromDefault(KeloPluginParameter& p, const KeloParamDef& d) {
  const KeloParamDefault& def = d.defaultValue;
  switch (p.getType(0, 0)) {
    case kParamBool:
    case kParamInt:
      return p.getInt(0, 0) != def.intValue;
    case kParamFloat:
      return p.getFloat(0, 0) != def.floatValue;
    case kParamDouble:
      return p.getDouble(0, 0) != def.doubleValue;
    case kParamVector:
      return !(p.getVector(0, 0) == def.vector);
    case kParamColor:
      return !(p.getColor(0, 0) == def.color);
    case kParamAColor:
      return !(p.getAColor(0, 0) == def.acolor);
    case kParamMatrix:
      return !(p.getMatrix(0, 0) == Matrix::identity());
    case kParamTransform:
      return !(p.getTransform(0, 0).m == Matrix::identity());
    case kParamString:
      return !def.text || std::string(p.getString(0, 0)) != def.text;
    default:
      return p.getObject(0, 0, nullptr) != nullptr;  // a link where none is declared
  }
}

struct ScenePath {
  ScenePath()
      : path((std::filesystem::temp_directory_path() / ("stub_round_trip_" + std::to_string(::getpid()) + ".klscene"))
                 .string()) {}
  ~ScenePath() { std::filesystem::remove(path); }
  std::string path;
};

class RoundTrip : public LibraryTest {};

TEST_F(RoundTrip, EveryDeclaredParameterOfEveryTypeSurvivesASceneFile) {
  std::vector<PluginDesc*> types = loaded_->host.registered();
  ASSERT_EQ(types.size(), 523u);
  // name of the instance -> names of the parameters set on it
  std::map<std::string, std::vector<std::string>> set;
  ScenePath file;
  int seed = 0;
  size_t values = 0, lists = 0, emptyLists = 0, nested = 0, links = 0;
  {
    KeloScene first(loaded_->manager.get(), nullptr, 0);
    Plugin* target = first.newPlugin2("TexChecker", "link_target");
    ASSERT_NE(target, nullptr);
    for (PluginDesc* type : types) {
      SCOPED_TRACE(type->getName());
      const std::string name = std::string(type->getName()) + "@1";
      Plugin* instance = first.newPlugin2(type->getName(), name.c_str());
      ASSERT_NE(instance, nullptr);
      KeloPluginInterface* iface = getKeloPluginInterface(instance);
      ASSERT_NE(iface, nullptr);
      KeloParameterList* list = iface->getParameterList();
      ASSERT_NE(list, nullptr);
      const KeloParameterListDesc& declared = *static_cast<KeloPluginDesc*>(type)->getParamListDesc();
      EXPECT_EQ(list->getNumParams(), declared.getNumParamDefs());
      std::vector<std::string>& names = set[name];
      for (int i = 0; i < declared.getNumParamDefs(); ++i) {
        const KeloParamDef& d = *declared.getParamDef(i);
        SCOPED_TRACE(d.name);
        if (d.isOutput() || declared.findParamDefIndex(d.name) != i) continue;
        EXPECT_EQ(list->getParam(i), nullptr);
        first.paramValues().push_back(std::make_unique<FactoryParamValue>(d.name, valueFor(d, ++seed, target)));
        FactoryParamValue* value = first.paramValues().back().get();
        ASSERT_EQ(iface->setParameter(value), 1);
        EXPECT_EQ(iface->getParameter(d.name), value);
        EXPECT_EQ(list->getParam(i), value);
        const int count = value->getCount(0);
        if (count == -1) {
          EXPECT_TRUE(differsFromDefault(*value, d));
        } else {
          EXPECT_EQ(d.count > 0 ? d.count : count, count);
        }
        ++values;
        lists += count >= 0;
        emptyLists += count == 0;
        nested += d.type == kParamList;
        links += value->getType(0, 0) == kParamPlugin && count == -1;
        names.push_back(d.name);
      }
    }
    // Types declared by one builder keep the values of their own instances.
    for (const auto& [one, other] :
         {std::pair{"UVWGenPlanarWorld@1", "UVWGenMaxPointCloud@1"}, std::pair{"LightSpotMax@1", "LightDirectMax@1"}}) {
      KeloPluginInterface* a = getKeloPluginInterface(first.findPlugin(one));
      KeloPluginInterface* b = getKeloPluginInterface(first.findPlugin(other));
      ASSERT_EQ(set[one], set[other]);
      for (const std::string& param : set[one]) {
        EXPECT_NE(a->getParameter(param.c_str()), b->getParameter(param.c_str())) << one << " " << param;
      }
    }

    SceneInfoWithPlugMan info(&first);
    KeloPluginsExporterBase* exporter =
        KeloPluginsExporterBaseExt::newKeloPluginsExporter(info, file.path.c_str(), 1, nullptr);
    ASSERT_NE(exporter, nullptr);
    EXPECT_NE(exporter->exportScene(1, 0.0, -1e28, 1e300, 0), 0) << exporter->lastError();
    KeloPluginsExporterBase::deleteKeloPluginsExporter(exporter);

    KeloScene second(loaded_->manager.get(), nullptr, 0);
    ASSERT_FALSE(second.readFile(file.path.c_str(), nullptr, 1, nullptr)) << second.getLastError().message;
    ASSERT_EQ(second.getNumPlugins(), first.getNumPlugins());
    for (const auto& [name, params] : set) {
      SCOPED_TRACE(name);
      Plugin* written = first.findPlugin(name.c_str());
      Plugin* read = second.findPlugin(name.c_str());
      ASSERT_NE(read, nullptr);
      EXPECT_STREQ(getPluginTypeName(read), getPluginTypeName(written));
      EXPECT_NE(getKeloPluginInterface(read)->getParameterList(), getKeloPluginInterface(written)->getParameterList());
      for (const std::string& param : params) {
        SCOPED_TRACE(param);
        KeloPluginParameter* a = getKeloPluginInterface(written)->getParameter(param.c_str());
        KeloPluginParameter* b = getKeloPluginInterface(read)->getParameter(param.c_str());
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b);
        expectSameValue(*a, *b);
      }
    }
    // Both scenes delete their instances and values here.
  }
  EXPECT_EQ(values, 8811u);
  EXPECT_GT(lists, 0u);
  EXPECT_GT(emptyLists, 0u);
  EXPECT_GT(nested, 0u);
  EXPECT_GT(links, 0u);
  EXPECT_EQ(set.size(), 523u);
}

TEST_F(RoundTrip, SceneValuesGivenUnderAnAliasReachTheDeclaredParameter) {
  const std::string text =
      R"({"format": "klscene", "version": 1, "plugins": [{"type": "SunLight", "name": "sun", "params": {)"
      R"("shadow_color": {"color": [1, 0, 0.5]}, "shadow_color_tex": {"acolor": [0, 1, 0, 1]}}}]})";
  KeloScene scene(loaded_->manager.get(), nullptr, 0);
  ASSERT_FALSE(scene.readText(text.data(), text.size(), "alias.klscene", nullptr)) << scene.getLastError().message;
  KeloPluginInterface* sun = getKeloPluginInterface(scene.findPlugin("sun"));
  ASSERT_NE(sun, nullptr);
  KeloPluginParameter* color = sun->getParameter("shadowColor");
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->getColor(0, 0), (Color{1, 0, 0.5f}));
  EXPECT_EQ(sun->getParameterList()->getParam(16), color);
  KeloPluginParameter* texture = sun->getParameter("shadowColor_tex");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->getAColor(0, 0), (AColor{{0, 1, 0}, 1}));
  EXPECT_EQ(sun->getParameterList()->getParam(17), texture);
}

}  // namespace
