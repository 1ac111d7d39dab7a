// Instance resolution and layered archives: both work on the object trees
// of already checked archives.
#include <algorithm>

#include "archive_data.h"

namespace Alembic {
namespace AbcCoreOgawa {
namespace {

// Instance paths that lead through more instances than this are refused,
// as is a resolution that follows more instances in all: paths through
// instances whose paths run through instances again grow exponentially.
constexpr int kMaxInstanceHops = 32;
constexpr int kMaxInstanceSteps = 1 << 16;

// Declared ahead because resolvePath and instanceTarget call each other.
const ObjectData* resolvePath(const ArchiveData& archive, const std::string& path, int hops, int& steps);

// The object an instance stands for, following its path.
const ObjectData* instanceTarget(const ArchiveData& archive, const ObjectData& instance, int hops, int& steps) {
  // An instance resolved earlier in the walk over the tree answers at once and costs no further
  // step.
  if (instance.instanceSource) return instance.instanceSource;
  return resolvePath(archive, instance.instanceSourcePath, hops, steps);
}

// Walks down from the top object one name at a time. `hops` is passed by value and measures how
// deep resolutions are nested, while `steps` is shared by reference and counts all of them for one
// starting instance.
const ObjectData* resolvePath(const ArchiveData& archive, const std::string& path, int hops, int& steps) {
  if (hops > kMaxInstanceHops || ++steps > kMaxInstanceSteps) return nullptr;
  const ObjectData* node = archive.top.get();
  size_t at = 0;
  while (node && at < path.size()) {
    const size_t slash = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, slash - at);
    at = slash + 1;
    // Leading and doubled slashes give empty parts, so "/a//b" visits a and then b, and "/" stays
    // at the top object.
    if (part.empty()) continue;
    // An instance is followed only when a further name has to be looked up below it. If /a stands
    // for /c, then "/a/b" ends at /c/b, but "/a" ends at the instance /a itself.
    if (!node->instanceSourcePath.empty()) node = instanceTarget(archive, *node, hops + 1, steps);
    node = node ? node->child(part) : nullptr;
  }
  return node;
}

// Copies the description of a property and its sub-properties, not its sample bytes. The copied
// spans still count from `file`, the bytes of the layer it came from, so that layer must outlive
// the copy.
std::unique_ptr<PropertyData> copyProperty(const PropertyData& from) {
  auto copy = std::make_unique<PropertyData>();
  copy->header = from.header;
  copy->numSamples = from.numSamples;
  copy->firstChanged = from.firstChanged;
  copy->lastChanged = from.lastChanged;
  copy->homogeneous = from.homogeneous;
  copy->scalarLike = from.scalarLike;
  copy->samples = from.samples;
  copy->file = from.file;
  for (const auto& child : from.children) copy->children.push_back(copyProperty(*child));
  return copy;
}

// Merges `from` into the compound `into`.
void mergeProperties(PropertyData& into, const PropertyData& from) {
  for (const auto& property : from.children) {
    auto existing = std::find_if(into.children.begin(), into.children.end(), [&](const auto& candidate) {
      return candidate->header.getName() == property->header.getName();
    });
    if (existing == into.children.end()) {
      into.children.push_back(copyProperty(*property));
    } else if ((*existing)->header.isCompound() && property->header.isCompound()) {
      // Two compounds keep the earlier header and merge their children. In every other clash the
      // later property takes over the earlier one's slot whole.
      mergeProperties(**existing, *property);
    } else {
      *existing = copyProperty(*property);
    }
  }
}

void mergeObject(ObjectData& into, const ObjectData& from) {
  // Later metadata replaces the earlier set as a whole and is not merged key by key. The top
  // object, the one without a parent, is left out because layerArchives builds its header from the
  // metadata of all layers.
  if (from.header.getMetaData().size() > 0 && into.parent)
    into.header = ObjectHeader(into.header.getName(), into.header.getFullName(), from.header.getMetaData());
  if (!from.instanceSourcePath.empty()) into.instanceSourcePath = from.instanceSourcePath;
  mergeProperties(*into.properties, *from.properties);
  for (const auto& child : from.children) {
    ObjectData* existing = nullptr;
    for (auto& candidate : into.children)
      if (candidate->header.getName() == child->header.getName()) existing = candidate.get();
    if (!existing) {
      // A new object starts as a shell with no sub-properties or children; the recursive call
      // below fills it from the layer. Its parent is the merged object, never the one in the
      // layer's own tree.
      auto added = std::make_unique<ObjectData>();
      added->header = child->header;
      added->parent = &into;
      added->properties = std::make_unique<PropertyData>();
      added->properties->header = child->properties->header;
      added->propertiesHash = child->propertiesHash;
      added->childrenHash = child->childrenHash;
      existing = added.get();
      into.children.push_back(std::move(added));
    }
    mergeObject(*existing, *child);
  }
}

}  // namespace

bool resolveInstances(const ArchiveData& archive, ObjectData& object, std::string& error) {
  if (!object.instanceSourcePath.empty()) {
    int steps = 0;
    // The step count starts again for each instance, so the limit applies to one resolution and
    // not to the archive.
    object.instanceSource = resolvePath(archive, object.instanceSourcePath, 0, steps);
    if (!object.instanceSource) {
      error = "instance source " + object.instanceSourcePath + " of " + object.header.getFullName() + " not found";
      return false;
    }
    // The walk starts at the object itself, so it catches an instance of itself as well as one of
    // an ancestor. Either would make the tree below it endless.
    for (const ObjectData* up = &object; up; up = up->parent) {
      if (up == object.instanceSource) {
        error = "instance " + object.header.getFullName() + " of itself or an ancestor";
        return false;
      }
    }
  }
  for (auto& child : object.children)
    if (!resolveInstances(archive, *child, error)) return false;
  return true;
}

std::shared_ptr<ArchiveData> layerArchives(const std::vector<std::shared_ptr<const ArchiveData>>& layers,
                                           std::string& error) {
  auto merged = std::make_shared<ArchiveData>();
  // Merged properties point into the layers' bytes, so the merged archive has to keep the layers
  // alive.
  merged->layers = layers;
  merged->top = std::make_unique<ObjectData>();
  // mergeProperties writes into this compound, so it must exist before the first layer is merged.
  merged->top->properties = std::make_unique<PropertyData>();
  for (const auto& layer : layers) {
    if (merged->fileName.empty()) merged->fileName = layer->fileName;
    merged->libraryVersion = std::max(merged->libraryVersion, layer->libraryVersion);
    for (const auto& [key, value] : layer->metaData) merged->metaData.set(key, value);
    // Samplings are appended without removing duplicates, and both lists grow together so that
    // their indices match. Layers with 2 and 3 samplings give 5 entries; property headers carry
    // their sampling themselves and need no new index.
    for (size_t i = 0; i < layer->timeSamplings.size(); ++i) {
      merged->timeSamplings.push_back(layer->timeSamplings[i]);
      merged->maxSamples.push_back(layer->maxSamples[i]);
    }
    mergeObject(*merged->top, *layer->top);
  }
  // The top headers are made last, when the metadata of all layers has been gathered.
  merged->top->header = ObjectHeader("ABC", "/", merged->metaData);
  merged->top->properties->header = PropertyHeader("", kCompoundProperty, merged->metaData);
  // Instances are resolved anew on the merged tree, because their targets must be merged objects
  // and may come from a different layer.
  if (!resolveInstances(*merged, *merged->top, error)) return nullptr;
  return merged;
}

}  // namespace AbcCoreOgawa
}  // namespace Alembic
