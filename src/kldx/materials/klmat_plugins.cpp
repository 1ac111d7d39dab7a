// Material files into renderer plug-ins.
#include "kldx/materials/klmat_plugins.h"

#include <kelo/parameter_list.h>
#include <kelo/ui_guides.h>

#include <map>
#include <string_view>

#include "kldx/render_log.h"
#include "kutils/params/def_list_params.h"
#include "kutils/params/def_params.h"
#include "kutils/files/path_text.h"
#include "kutils/plugin_host/plugin_manager.h"

namespace kldx {

namespace {

namespace Kind = KLMatValue;

// Builds plug-ins from material text and puts typed parameters on them.
// createPluginsFromKLMatString makes two passes over the parsed document: the first creates the
// plug-ins and records them by name, the second copies parameters, so a reference may name an
// entry that comes later. copyKLMatPluginParams chooses a copy routine by base kind and type name.
// Each new parameter is handed to the factory before it is set on its plug-in, because the factory
// keeps the ownership.
constexpr uint32_t kBaseKinds = Kind::kNumeric | Kind::kInteger | Kind::kText;
constexpr uint32_t kElementKinds = Kind::kFloat | Kind::kFloat3 | Kind::kFloat4 | Kind::kMatrix | Kind::kTransform;

KUtils::KeloParameterList* klmatParamList(const Plugin& plugin) {
  KUtils::KeloPluginInterface* iface = KUtils::getKeloPluginInterface(&plugin);
  return iface ? iface->getParameterList() : nullptr;
}

// Sets a factory-made parameter on the plug-in, replacing one of its name.
void setKLMatParam(Plugin& target, KUtils::KeloPluginParameter* parameter) {
  // A target without the interface is left as it is; the parameter then just stays with the
  // factory.
  if (KUtils::KeloPluginInterface* iface = KUtils::getKeloPluginInterface(&target)) iface->setParameter(parameter);
}

// Reads three floats unchecked; callers test the length first.
KUtils::Vector klmatVector(const float* v) { return {v[0], v[1], v[2]}; }
// Documents write a 3x3 row by row; a matrix holds its columns.
KUtils::Matrix klmatMatrix(const float* v) { return {{v[0], v[3], v[6]}, {v[1], v[4], v[7]}, {v[2], v[5], v[8]}}; }

// The first value of a numeric parameter as the parameter of its element
// kind; null for a kind without one or a value too short.
std::unique_ptr<KUtils::KeloPluginParameter> numericKLMatParam(const KLMatParameter& p) {
  const char* name = p.name.c_str();
  const std::vector<float>& v = p.floats;
  // The mask drops the base and arrangement bits, so a list of numbers lands in the same case and
  // gives its first value. A kind with two element bits matches no case and gives null.
  switch (p.kind & kElementKinds) {
    case Kind::kFloat:
      if (v.empty()) return nullptr;
      return std::make_unique<KUtils::DefFloatParam>(name, v[0], 1);
    case Kind::kFloat3:
      if (v.size() < 3) return nullptr;
      // The same three floats can be a vector or a colour, and only the type name tells which;
      // another type name gives null.
      if (p.typeName == "vector") return std::make_unique<KUtils::DefVectorParam>(name, klmatVector(v.data()), 1);
      if (p.typeName == "color") {
        return std::make_unique<KUtils::DefColorParam>(name, KUtils::Color{v[0], v[1], v[2]}, 1);
      }
      return nullptr;
    case Kind::kFloat4:
      if (v.size() < 4) return nullptr;
      return std::make_unique<KUtils::DefAColorParam>(name, KUtils::AColor{{v[0], v[1], v[2]}, v[3]}, 1);
    case Kind::kMatrix:
      // Values 1 to 9 in document order become the vectors {1,4,7}, {2,5,8} and {3,6,9}.
      if (v.size() < 9) return nullptr;
      return std::make_unique<KUtils::DefMatrixParam>(name, klmatMatrix(v.data()), 1);
    case Kind::kTransform:
      // Nine matrix values come first and the three of the offset after them, hence the `+ 9`
      // below.
      if (v.size() < 12) return nullptr;
      return std::make_unique<KUtils::DefTransformParam>(
          name, KUtils::Transform{klmatMatrix(v.data()), klmatVector(v.data() + 9)}, 1);
    default:
      return nullptr;
  }
}

void copyKLMatIntegers(KLMatParamFactory& factory, Plugin& target, const KLMatParameter& p) {
  // A list is set even when it is empty, while a single value without data leaves the target's
  // parameter untouched.
  if (p.kind & Kind::kList) {
    auto* list = factory.add(std::make_unique<KUtils::DefIntListParam>(p.name.c_str(), 1));
    for (const int32_t value : p.ints) list->setInt(value, -1, 0.0);
    setKLMatParam(target, list);
  } else if (!p.ints.empty()) {
    setKLMatParam(target, factory.add(std::make_unique<KUtils::DefIntParam>(p.name.c_str(), p.ints.front(), 1)));
  }
}

// A reference "plugin" or "plugin::output".
struct KLMatReference {
  std::string plugin;
  std::string output;
  bool hasOutput = false;
};

// Splits at the first "::": "wood::alpha" gives "wood" and "alpha", "a::b::c" gives "a" and
// "b::c". "wood::" still has hasOutput set, with an empty output.
KLMatReference splitKLMatReference(std::string_view value) {
  const size_t split = value.find("::");
  if (split == std::string_view::npos) return {std::string(value), {}, false};
  return {std::string(value.substr(0, split)), std::string(value.substr(split + 2)), true};
}

void copyKLMatReferences(KLMatParamFactory& factory, Plugin& target, const KLMatPluginNames& names,
                         const KLMatParameter& p) {
  const bool list = (p.kind & Kind::kList) != 0;
  KUtils::DefPluginListParam* links = list ? factory.add(std::make_unique<KUtils::DefPluginListParam>(p.name.c_str()))
                                           : nullptr;
  for (const std::string& value : p.texts) {
    const KLMatReference reference = splitKLMatReference(value);
    // `names` holds only entries that got a plug-in, so a reference to an entry of a type the
    // manager did not create ends up here as not found.
    const auto found = names.find(reference.plugin);
    if (found == names.end()) {
      if (list) {
        logError("[KLMat error] Plugin name \"%s\" was not found in the klmat plugin map and will not be written "
                 "to the list param \"%s\".",
                 value.c_str(), p.name.c_str());
      } else {
        logError("[KLMat error] Plugin name \"%s\" was not found in the klmat plugin map and will not be "
                 "processed.",
                 value.c_str());
      }
    } else if (!KUtils::getKeloPluginInterface(found->second)) {
      // A null name must not reach "%s", where it would be undefined behaviour.
      const char* targetName = target.getPluginName();
      logError("[KLMat error] Plugin with name \"%s\" is not valid. It will not be written to parameter \"%s\" "
               "from plugin \"%s\".",
               value.c_str(), p.name.c_str(), targetName ? targetName : "");
    } else if (list) {
      // `reference` dies with this turn of the loop while the list borrows the output name, so the
      // factory keeps a copy.
      links->setObject(found->second, reference.hasOutput ? factory.keep(reference.output) : nullptr, -1, 0.0);
    } else {
      setKLMatParam(target, factory.add(std::make_unique<KUtils::DefPluginParam>(
                                p.name.c_str(), found->second,
                                reference.hasOutput ? reference.output.c_str() : nullptr, 1)));
    }
    // A single reference uses the first text alone; when that fails, the later ones are not tried.
    if (!list) break;
  }
  // Set even when references were skipped. Those leave no gap: with the second of three missing,
  // the third becomes the second element.
  if (links) setKLMatParam(target, links);
}

// Whether the target declares `name` as a file path in its UI guides.
bool isKLMatFilePath(const KUtils::KeloParamDef& definition) {
  // Without metadata there are no guides to read, so the text is taken as a plain string.
  if (!definition.meta) return false;
  KUtils::KeloUIGuides* guides = KUtils::newDefaultKeloUIGuides(nullptr);
  if (!guides) return false;
  guides->parse(definition.meta);
  // Reduced to a bool before the guides are deleted, since the found guide must not be used
  // afterwards.
  const bool filePath = guides->findGuide(KUtils::kGuideFileAsset) != nullptr;
  KUtils::deleteDefaultKeloUIGuides(guides);
  return filePath;
}

void copyKLMatStrings(KLMatParamFactory& factory, Plugin& target, const KLMatParameter& p,
                      const KLMatDocument& document) {
  KUtils::KeloParameterList* list = klmatParamList(target);
  const KUtils::KeloParameterListDesc* description = list ? list->getListDesc() : nullptr;
  const KUtils::KeloParamDef* definition = description ? description->findParamDef(p.name.c_str()) : nullptr;
  // A string that the target does not declare is dropped. Numbers, integers and references are set
  // without this check.
  if (!definition) return;
  if (isKLMatFilePath(*definition)) {
    addKLMatStringParam(factory, target, p.name, p.kind, document.filePaths(p));
  } else {
    addKLMatStringParam(factory, target, p.name, p.kind, p.texts);
  }
}

}  // namespace

// A deque does not move its elements when it grows at the end, so pointers handed out earlier stay
// valid. In a vector short strings would move together with their characters.
const char* KLMatParamFactory::keep(std::string text) { return texts_.emplace_back(std::move(text)).c_str(); }

// Gives one path per text in the same order, so positions in a list stay the same.
std::vector<std::string> KLMatDocument::filePaths(const KLMatParameter& parameter) const {
  std::vector<std::string> paths;
  paths.reserve(parameter.texts.size());
  for (const std::string& text : parameter.texts) {
    if (KUtils::isAbsolutePath(text.c_str()) || folder.empty()) {
      paths.push_back(text);
    } else {
      const KUtils::CharString joined = KUtils::joinPath(folder.c_str(), text.c_str());
      // A std::string must not be built from a null pointer.
      paths.emplace_back(joined.ptr() ? joined.ptr() : "");
    }
  }
  return paths;
}

void addKLMatStringParam(KLMatParamFactory& factory, Plugin& target, const std::string& name, uint32_t kind,
                         const std::vector<std::string>& values) {
  if (kind & Kind::kList) {
    auto* list = factory.add(std::make_unique<KUtils::DefStringListParam>(name.c_str(), 1));
    for (const std::string& value : values) list->setString(value.c_str(), -1, 0.0);
    setKLMatParam(target, list);
  } else if (!values.empty()) {
    setKLMatParam(target, factory.add(std::make_unique<KUtils::DefStringParam>(name.c_str(), values.front().c_str())));
  }
}

void copyKLMatPluginParams(KLMatParamFactory& factory, Plugin& target, const KLMatPluginNames& names,
                           int32_t entryId, const KLMatDocument& document) {
  KUtils::KeloParameterList* list = klmatParamList(target);
  if (!list || !list->getListDesc()) return;
  const KLMatEntry* entry = nullptr;
  // Runs to the end without a break, so of several entries with one id the last is used, as it is
  // in the index map of createPluginsFromKLMatString.
  for (const KLMatEntry& candidate : document.entries) {
    if (candidate.id == entryId) entry = &candidate;
  }
  if (!entry) return;
  for (const KLMatParameter& p : entry->parameters) {
    if (p.name.empty() || p.typeName.empty() || p.userData) continue;
    // Needs exactly one base bit; a kind with none or several falls to the default and is skipped.
    switch (p.kind & kBaseKinds) {
      case Kind::kNumeric:
        // Null means too few values or an element kind without a parameter; the target then keeps
        // what it had.
        if (auto made = numericKLMatParam(p)) setKLMatParam(target, factory.add(std::move(made)));
        break;
      case Kind::kInteger:
        copyKLMatIntegers(factory, target, p);
        break;
      case Kind::kText:
        if (p.typeName == "plugin" || p.typeName == "texture") {
          copyKLMatReferences(factory, target, names, p);
        } else if (p.typeName == "string") {
          copyKLMatStrings(factory, target, p, document);
        }
        break;
      default:
        break;
    }
  }
}

KUtils::ErrorCode createPluginsFromKLMatString(KUtils::ErrorCode& error, KLMatParamFactory& factory,
                                               const std::string& text, PluginManager& manager,
                                               KLMatParsing& parser, const std::string& documentPath) {
  KLMatDocument document;
  error = parser.parseXML(text, documentPath, document);
  // On a parser error the manager has not been touched yet. The result goes both to `error` and to
  // the return value.
  if (error) return error;

  KLMatPluginNames names;
  std::map<int32_t, uint64_t> indices;
  for (const KLMatEntry& entry : document.entries) {
    // Such an entry gets no index either, so the second pass leaves it out.
    if (entry.instanceName.empty() || entry.typeName.empty()) continue;
    uint64_t index = 0;
    Plugin* plugin = manager.newPluginByName(entry.typeName.c_str(), nullptr, &index);
    if (!plugin) continue;
    plugin->setPluginName(entry.instanceName.c_str());
    indices[entry.id] = index;
    // With duplicate names the later plug-in takes the references. The earlier one still gets its
    // own parameters, as the second pass goes by id and index.
    names[entry.instanceName] = plugin;
  }

  Plugin* node = nullptr;
  Plugin* multi = nullptr;
  int32_t multiId = 0;
  for (const KLMatEntry& entry : document.entries) {
    const auto index = indices.find(entry.id);
    if (index == indices.end()) continue;
    Plugin* plugin = manager.getPlugin(index->second);
    if (!plugin) continue;
    copyKLMatPluginParams(factory, *plugin, names, entry.id, document);
    if (entry.typeName == "Node") node = plugin;
    // The lowest id wins, whatever the order: ids 7 and 3 give 3. For "Node" above, the last one
    // wins.
    if (entry.typeName == "MtlMulti" && (!multi || entry.id < multiId)) {
      multi = plugin;
      multiId = entry.id;
    }
  }
  // Comes after all copying, so these two replace a transform or material that the entry itself
  // has set.
  if (node && multi) {
    const KUtils::Transform identity{KUtils::Matrix::identity(), {}};
    setKLMatParam(*node, factory.add(std::make_unique<KUtils::DefTransformParam>("transform", identity, 1)));
    setKLMatParam(*node, factory.add(std::make_unique<KUtils::DefPluginParam>("material", multi, nullptr, 1)));
  }
  return error;
}

}  // namespace kldx
