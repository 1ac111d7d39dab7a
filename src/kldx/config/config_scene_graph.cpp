/*
 * Saves and restores the graph's connections by giving the graph callbacks that translate between
 * node ids and file references. Saving lets one node type through and names each object; loading
 * looks the reference up among the scene's objects and those the load has made. Objects created by
 * the load must therefore be known to the finder before the connections are read.
 */
#include "kldx/config/config_scene_graph.h"

#include "graph/kldx_graph.h"
#include "kldx/config/config_member_reader.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// An object made in the program is named by its node id.
constexpr int32_t kSceneGraphNewObject = -1;

class SceneGraphNodeWriter final : public Graph::SaveNodeCallback {
 public:
  explicit SceneGraphNodeWriter(const SceneObjectDirectory& objects) : m_objects(objects) {}

  bool saveNode(rapidjson::Value& out, JsonAllocator& allocator, Graph::NodeType type, int32_t id) override {
    // Returning false leaves the output value untouched for other node types.
    if (type != Graph::kMovable) return false;
    if (m_objects.isNewObject(id)) {
      out.SetInt(kSceneGraphNewObject);
    } else {
      const KUtils::CharString name = m_objects.fullName(id);
      // An object without a name becomes an empty string, which the reader turns into id -1. The
      // allocator makes SetString copy the text, as the local name dies with this block.
      out.SetString(name.length() > 0 ? name.ptr() : "", allocator);
    }
    return true;
  }

 private:
  const SceneObjectDirectory& m_objects;
};

// Sets the key when the reference resolves and otherwise leaves it as the graph passed it in.
class SceneGraphNodeReader final : public Graph::LoadNodeCallback {
 public:
  SceneGraphNodeReader(const SceneObjectDirectory& objects, const ObjectRefFinder& finder)
      : m_objects(objects), m_finder(finder) {}

  void loadNode(Graph::NodeKey& out, const rapidjson::Value& reference, Graph::NodeType type, int32_t id) override {
    if (type != Graph::kMovable) return;
    // Every reference that is not a string counts as a made object, whatever its number; the node
    // id then identifies it.
    if (!reference.IsString()) {
      if (const std::optional<int32_t> made = newObjectId(id)) out = {Graph::kMovable, *made};
      return;
    }
    if (reference.GetStringLength() == 0) {
      out = {Graph::kMovable, -1};
      return;
    }
    // Scene objects are tried first, so one of them wins over a newly made object of the same
    // name.
    if (const std::optional<int32_t> found = m_objects.findByFullName(reference.GetString())) {
      out = {Graph::kMovable, *found};
    } else if (const auto made = m_finder.newObjectNames.find(reference.GetString());
               made != m_finder.newObjectNames.end()) {
      out = {Graph::kMovable, made->second};
    }
  }

 private:
  // The object made for the file's id; until a load makes objects, the live
  // object of that id.
  std::optional<int32_t> newObjectId(int32_t fileId) const {
    // With a map, an id is translated: if it holds 40 -> 57, file id 40 gives 57, and an id not in
    // the map gives nothing.
    if (!m_finder.newObjectIds) {
      return m_objects.isNewObject(fileId) ? std::optional<int32_t>(fileId) : std::nullopt;
    }
    const auto found = m_finder.newObjectIds->find(fileId);
    return found != m_finder.newObjectIds->end() ? std::optional<int32_t>(found->second) : std::nullopt;
  }

  const SceneObjectDirectory& m_objects;
  const ObjectRefFinder& m_finder;
};

}  // namespace

void addSceneGraphSection(rapidjson::Value& doc, Graph& graph, const SceneObjectDirectory& objects,
                          JsonAllocator& allocator) {
  // Everything is skipped by default and one type is switched back on. The table is indexed by
  // type minus one.
  Graph::SkipTable skip{};
  skip.fill(true);
  skip[Graph::kMovable - 1] = false;
  SceneGraphNodeWriter writer(objects);
  rapidjson::Value section(rapidjson::kObjectType);
  graph.saveToJSONValue(section, allocator, writer, skip);
  doc.AddMember("scene_graph", section, allocator);
}

void loadSceneGraphSection(const rapidjson::Value& doc, Graph& graph, SceneGraphRelinking& scene,
                           std::span<const int32_t> created, const SceneObjectDirectory& objects,
                           const ObjectRefFinder& finder) {
  const rapidjson::Value* section = MemberReader(doc, "").object("scene_graph");
  // Without the section, the created objects are not relinked here either.
  if (!section) return;
  SceneGraphNodeReader reader(objects, finder);
  const KUtils::ErrorCode error = graph.loadFromJSONValue(*section, reader);
  // The connections made before an error stay, so the tree follows them.
  scene.relinkCreatedObjects(created);
  if (error) logError("%s", error.toString().ptr());
}

}  // namespace kldx
