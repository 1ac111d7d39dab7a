// The ".klscene" writer: every set parameter of each plug-in, read back
// through the parameter interface in the list's enumeration order, so that
// parameters of any class are written. A parameter the plug-in's type
// declares is written in the declared kind (a single value, or a list of the
// declared elements), whatever kind the parameter object holds, so that the
// file reads back; others as they are. Floats are written in the shortest
// form that reads back to the same float.

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

#include "scene_file.h"

namespace kelo {

namespace {

using namespace KUtils;
using Writer = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                 rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>;

// The list forms of the element kinds that have one.
const std::map<int, const char*>& listForms() {
  static const std::map<int, const char*> forms = {
      {kParamInt, "ints"},       {kParamBool, "ints"},          {kParamFloat, "floats"},
      {kParamDouble, "doubles"}, {kParamVector, "vectors"},     {kParamColor, "colors"},
      {kParamTransform, "transforms"}, {kParamString, "strings"}, {kParamPlugin, "plugins"}};
  return forms;
}

// A number of any numeric kind, read in the kind the parameter holds.
double numberAt(KeloPluginParameter* p, int index, double time) {
  switch (p->getType(index, time)) {
    case kParamInt: return p->getInt(index, time);
    case kParamBool: return p->getBool(index, time) != 0 ? 1.0 : 0.0;
    case kParamFloat: return p->getFloat(index, time);
    case kParamDouble: return p->getDouble(index, time);
    default: return 0.0;
  }
}

class SceneWriter {
 public:
  SceneWriter(const std::vector<Plugin*>& plugins, Writer& out) : out_(out) {
    std::map<std::string, int> uses;
    for (Plugin* p : plugins) {
      if (p->getPluginName()) ++uses[p->getPluginName()];
    }
    for (Plugin* p : plugins) {
      const char* name = p->getPluginName();
      refs_[p] = {name && uses[name] == 1, name ? name : ""};
    }
  }

  void plugin(Plugin* p, double time, double start, double end);

 private:
  struct Target {
    bool byName;
    std::string name;
  };

  void floatNumber(float value);
  void doubleNumber(double value) { out_.Double(value); }
  void floats(const float* values, int n) {
    out_.StartArray();
    for (int i = 0; i < n; ++i) floatNumber(values[i]);
    out_.EndArray();
  }
  void transform(const DoubleTransform& t) {
    out_.StartArray();
    for (const float* m = &t.m.c0.x; m != &t.m.c0.x + 9; ++m) floatNumber(*m);
    for (double d : t.offset) doubleNumber(d);
    out_.EndArray();
  }
  void reference(PluginBase* object, const char* output, bool bare);
  void single(KeloPluginParameter* p, int index, double time);
  void value(KeloPluginParameter* p, double time, bool nested);
  void declared(KeloPluginParameter* p, const ParamExpect& kind, double time);
  void element(KeloPluginParameter* p, int index, const ParamExpect& kind, double time, bool bare);
  void valueAt(KeloPluginParameter* p, const ParamExpect& kind, double time) {
    if (kind.declared) {
      declared(p, kind, time);
    } else {
      value(p, time, false);
    }
  }

  Writer& out_;
  std::unordered_map<const PluginBase*, Target> refs_;
};

void SceneWriter::floatNumber(float value) {
  if (!std::isfinite(value)) {
    out_.Double(value);
    return;
  }
  char text[64];
  auto end = std::to_chars(text, text + sizeof(text), value).ptr;
  *end = 0;
  // The reader parses doubles and narrows them: keep the short form only
  // when that gives the float back, else write the float's exact double.
  if (static_cast<float>(std::strtod(text, nullptr)) != value) {
    end = std::to_chars(text, text + sizeof(text), static_cast<double>(value)).ptr;
  }
  std::string number(text, end);
  if (number.find_first_of(".eE") == std::string::npos) number += ".0";
  out_.RawValue(number.c_str(), number.size(), rapidjson::kNumberType);
}

void SceneWriter::reference(PluginBase* object, const char* output, bool bare) {
  auto* plugin = dynamic_cast<Plugin*>(object);
  auto it = plugin ? refs_.find(plugin) : refs_.end();
  if (it == refs_.end()) {
    // Outside the written plug-ins there is nothing to refer to.
    out_.Null();
    return;
  }
  if (!output && bare) {
    if (it->second.byName) {
      out_.String(it->second.name.c_str());
    } else {
      out_.Uint64(plugin->instanceId());
    }
    return;
  }
  out_.StartObject();
  out_.Key("plugin");
  reference(object, nullptr, true);
  if (output) {
    out_.Key("output");
    out_.String(output);
  }
  out_.EndObject();
}

void SceneWriter::single(KeloPluginParameter* p, int index, double time) {
  const auto form = [&](const char* key) {
    out_.StartObject();
    out_.Key(key);
  };
  switch (p->getType(index, time)) {
    case kParamInt: out_.Int(p->getInt(index, time)); return;
    case kParamBool: out_.Bool(p->getBool(index, time) != 0); return;
    case kParamFloat: floatNumber(p->getFloat(index, time)); return;
    case kParamDouble: doubleNumber(p->getDouble(index, time)); return;
    case kParamString: {
      const char* text = p->getString(index, time);
      if (text) {
        out_.String(text);
      } else {
        out_.Null();
      }
      return;
    }
    case kParamVector: {
      const Vector v = p->getVector(index, time);
      form("vector");
      floats(&v.x, 3);
      break;
    }
    case kParamColor: {
      const Color c = p->getColor(index, time);
      form("color");
      floats(&c.r, 3);
      break;
    }
    case kParamAColor: {
      const AColor c = p->getAColor(index, time);
      form("acolor");
      floats(&c.color.r, 4);
      break;
    }
    case kParamMatrix: {
      const Matrix m = p->getMatrix(index, time);
      form("matrix");
      floats(&m.c0.x, 9);
      break;
    }
    case kParamTransform:
      form("transform");
      transform(p->getTransform(index, time));
      break;
    case kParamList:
      if (p->openNestedListAt(index)) {
        value(p, time, true);
        p->closeNestedList();
      } else {
        out_.Null();
      }
      return;
    default: {
      const char* output = nullptr;
      PluginBase* object = p->getObject(index, time, &output);
      reference(object == p ? nullptr : object, output, false);
      return;
    }
  }
  out_.EndObject();
}

// A value at one time: a single value, a typed list when every element has
// one type that has a list form, else a list of any values. Inside such a
// list a nested list of any values is a bare JSON array.
void SceneWriter::value(KeloPluginParameter* p, double time, bool nested) {
  const int count = p->getCount(time);
  if (count < 0) {
    single(p, 0, time);
    return;
  }
  int type = count > 0 ? p->getType(0, time) : kParamUnknown;
  for (int i = 1; i < count && type != kParamUnknown; ++i) {
    if (p->getType(i, time) != type) type = kParamUnknown;
  }
  const auto form = listForms().find(type);
  if (form == listForms().end()) {
    if (!nested) {
      out_.StartObject();
      out_.Key("list");
    }
    out_.StartArray();
    for (int i = 0; i < count; ++i) single(p, i, time);
    out_.EndArray();
    if (!nested) out_.EndObject();
    return;
  }
  out_.StartObject();
  out_.Key(form->second);
  out_.StartArray();
  for (int i = 0; i < count; ++i) {
    switch (type) {
      case kParamInt:
      case kParamBool: out_.Int(p->getInt(i, time)); break;
      case kParamFloat: floatNumber(p->getFloat(i, time)); break;
      case kParamDouble: doubleNumber(p->getDouble(i, time)); break;
      case kParamVector: {
        const Vector v = p->getVector(i, time);
        floats(&v.x, 3);
        break;
      }
      case kParamColor: {
        const Color c = p->getColor(i, time);
        floats(&c.r, 3);
        break;
      }
      case kParamTransform: transform(p->getTransform(i, time)); break;
      case kParamString: {
        const char* text = p->getString(i, time);
        if (text) {
          out_.String(text);
        } else {
          out_.Null();
        }
        break;
      }
      default: {
        const char* output = nullptr;
        PluginBase* object = p->getObject(i, time, &output);
        reference(object, output, true);
        break;
      }
    }
  }
  out_.EndArray();
  out_.EndObject();
}

void SceneWriter::declared(KeloPluginParameter* p, const ParamExpect& kind, double time) {
  const int count = p->getCount(time);
  if (kind.count == -1) {
    // A single value held as a list is its first element.
    element(p, 0, kind, time, false);
    return;
  }
  const int n = count < 0 ? 1 : count;
  const auto form = listForms().find(kind.element);
  // Links have no place in a typed list.
  const bool typed = form != listForms().end() && !kind.links;
  out_.StartObject();
  out_.Key(typed ? form->second : "list");
  out_.StartArray();
  for (int i = 0; i < n; ++i) element(p, count < 0 ? 0 : i, kind, time, typed);
  out_.EndArray();
  out_.EndObject();
}

// Element `index` in the declared element kind; `bare` inside a typed list.
void SceneWriter::element(KeloPluginParameter* p, int index, const ParamExpect& kind, double time, bool bare) {
  const int held = p->getType(index, time);
  const bool plain = held >= kParamInt && held <= kParamString;
  if (kind.element == kParamPlugin || (kind.links && !plain)) {
    const char* output = nullptr;
    PluginBase* object = p->getObject(index, time, &output);
    reference(object == p ? nullptr : object, output, bare);
    return;
  }
  const auto form = [&](const char* key) {
    if (bare) return;
    out_.StartObject();
    out_.Key(key);
  };
  const auto endForm = [&] {
    if (!bare) out_.EndObject();
  };
  // A number is written as the kind it holds when the declared kind reads
  // that form (any number for a float or double, a flag or an integer for
  // the other two); a fraction for an integer or flag becomes an integer.
  const bool numeric = held == kParamInt || held == kParamBool || held == kParamFloat || held == kParamDouble;
  const bool whole = held == kParamInt || held == kParamBool;
  switch (kind.element) {
    case kParamInt:
    case kParamBool:
    case kParamFloat:
    case kParamDouble: {
      const bool fraction = kind.element == kParamFloat || kind.element == kParamDouble;
      const int as = numeric && (fraction || whole) ? held : kind.element;
      const double number = numberAt(p, index, time);
      if (as == kParamFloat) {
        floatNumber(static_cast<float>(number));
      } else if (as == kParamDouble) {
        doubleNumber(number);
      } else if (as == kParamBool && !bare) {
        out_.Bool(number != 0.0);
      } else {
        out_.Int(static_cast<int>(number));
      }
      return;
    }
    case kParamString: {
      // A value of another kind has no text: it reads back as the empty one.
      const char* text = held == kParamString ? p->getString(index, time) : nullptr;
      if (text) {
        out_.String(text);
      } else {
        out_.Null();
      }
      return;
    }
    case kParamVector:
    case kParamColor: {
      Vector v = p->getVector(index, time);
      if (held == kParamColor || held == kParamAColor) {
        const Color c = held == kParamColor ? p->getColor(index, time) : p->getAColor(index, time).color;
        v = {c.r, c.g, c.b};
      }
      form(kind.element == kParamVector ? "vector" : "color");
      floats(&v.x, 3);
      endForm();
      return;
    }
    case kParamAColor: {
      // A colour without alpha reads as one with alpha: it keeps its form.
      if (held == kParamColor) {
        const Color c = p->getColor(index, time);
        form("color");
        floats(&c.r, 3);
      } else {
        const AColor c = p->getAColor(index, time);
        form("acolor");
        floats(&c.color.r, 4);
      }
      endForm();
      return;
    }
    case kParamMatrix: {
      const Matrix m = held == kParamTransform ? p->getTransform(index, time).m : p->getMatrix(index, time);
      form("matrix");
      floats(&m.c0.x, 9);
      endForm();
      return;
    }
    case kParamTransform:
      form("transform");
      transform(p->getTransform(index, time));
      endForm();
      return;
    default: out_.Null(); return;
  }
}

void SceneWriter::plugin(Plugin* p, double time, double start, double end) {
  out_.StartObject();
  out_.Key("type");
  const char* type = getPluginTypeName(p);
  out_.String(type ? type : "");
  const Target& target = refs_[p];
  if (p->getPluginName()) {
    out_.Key("name");
    out_.String(p->getPluginName());
  }
  if (!target.byName) {
    out_.Key("id");
    out_.Uint64(p->instanceId());
  }
  KeloPluginInterface* iface = getKeloPluginInterface(p);
  KeloParameterList* list = iface ? iface->getParameterList() : nullptr;
  if (list) {
    out_.Key("params");
    out_.StartObject();
    struct Visit final : EnumParamsCallback {
      SceneWriter& writer;
      const KeloParameterListDesc* declarations;
      double time, start, end;
      Visit(SceneWriter& w, const KeloParameterListDesc* d, double t, double s, double e)
          : writer(w), declarations(d), time(t), start(s), end(e) {}
      int visit(KeloPluginParameter* param) override {
        const char* name = param->getName() ? param->getName() : "";
        const KeloParamDef* def = declarations ? declarations->findParamDef(name) : nullptr;
        const ParamExpect kind = expectOf(def && !def->isOutput() ? def : nullptr);
        auto* keys = static_cast<KeloKeyframeParamInterface*>(param->getInterface(kKeyframeInterfaceId));
        const int n = keys ? keys->getNumKeys() : 0;
        std::vector<double> times;
        for (int i = 0; i < n; ++i) {
          const double t = keys->getKeyTime(i);
          if (t >= start && t <= end) times.push_back(t);
        }
        // A single value the parameter holds as an empty list is left to
        // the declaration's default.
        const auto empty = [&](double t) { return kind.declared && kind.count == -1 && param->getCount(t) == 0; };
        std::erase_if(times, empty);
        if (times.empty() && empty(time)) return 1;
        writer.out_.Key(name);
        if (times.empty()) {
          writer.valueAt(param, kind, time);
          return 1;
        }
        writer.out_.StartObject();
        writer.out_.Key("keys");
        writer.out_.StartArray();
        for (double t : times) {
          writer.out_.StartArray();
          writer.out_.Double(t);
          writer.valueAt(param, kind, t);
          writer.out_.EndArray();
        }
        writer.out_.EndArray();
        writer.out_.EndObject();
        return 1;
      }
    } visit(*this, list->getListDesc(), time, start, end);
    list->enumParams(&visit);
    out_.EndObject();
  }
  out_.EndObject();
}

}  // namespace

std::string writeSceneText(const std::vector<Plugin*>& plugins, const std::string& generator, double time,
                           double start, double end) {
  rapidjson::StringBuffer buffer;
  Writer out(buffer);
  out.StartObject();
  out.Key("format");
  out.String("klscene");
  out.Key("version");
  out.Int(kSceneFormatVersion);
  out.Key("generator");
  out.String(generator.c_str(), static_cast<rapidjson::SizeType>(generator.size()));
  out.Key("plugins");
  out.StartArray();
  SceneWriter writer(plugins, out);
  for (Plugin* p : plugins) writer.plugin(p, time, start, end);
  out.EndArray();
  out.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace kelo
