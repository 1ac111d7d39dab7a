#pragma once
// The scene's object hierarchy. Every object of a loaded scene is a node
// whose id is the integer the GUI, live link and configuration files address
// it by. A node keeps its parent, local and world transform, pivot, names,
// top-level instance, attached object and material. Parent links live both
// in the node and as "parent" -> "children" connections of the scene's node
// graph, which is what configuration files save.
//
// In index mode (the normal one) a node's id is its index and ids are never
// reused. In id-keyed mode, used for one kind of live-link stream, nodes are
// flat records under counted ids, without hierarchy or name paths.

#include <cstdint>
#include <functional>
#include <vector>

#include "kldx/object_ids.h"
#include "instance_node_table.h"
#include "movable_object.h"
#include "kldx/movable_uid.h"
#include "movable_uid_set.h"
#include "transform_entry.h"
#include "kldx/transform_tree_access.h"
#include "kutils/strings/charstring.h"
#include "kutils/containers/hash_map.h"
#include "kutils/containers/string_hash_map.h"

namespace kldx {

class AnimSequenceRegistry;
class Graph;
class MaterialUses;
class ObjectScene;

class TransformTree final : public TransformTreeAccess {
 public:
  // Node flag bits.
  static constexpr int32_t kRemoved = 1;
  static constexpr int32_t kYUp = 2;
  static constexpr int32_t kInstancer = 4;      // places an instancer's copies
  static constexpr int32_t kIncludedSceneRoot = 8;  // the root of an included scene
  static constexpr int32_t kOwnAnimation = 16;  // does not follow an animated parent

  static constexpr int32_t kNoMaterial = 0x7FFFFFFF;

  using Callback = std::function<void(MovableUID, const KUtils::Transform&)>;

  // Pairs (new id, source id) of the nodes a clone made, parents first.
  struct ClonePair {
    MovableUID newId;
    MovableUID sourceId;
  };
  using CloneMap = std::vector<ClonePair>;

  // `materials` may be null: material use is then not counted.
  TransformTree(ObjectScene& scene, MaterialUses* materials);
  TransformTree(const TransformTree&) = delete;
  TransformTree& operator=(const TransformTree&) = delete;
  ~TransformTree() = default;

  bool idKeyed() const { return idKeyed_; }
  // Switches the mode of an empty tree.
  void setIdKeyed(bool on) { idKeyed_ = on; }
  int32_t nodeCount() const { return static_cast<int32_t>(nodes_.size()); }
  // True when the tree holds neither nodes nor mapped ids: an id-keyed
  // tree keeps its records apart from the node table.
  bool empty() const { return nodes_.empty() && mappedNodes_.count() == 0; }

  // Lookups; an unknown id gives the default (null, -1, identity, ...).
  MovableObject* getObject(int32_t id) const override;
  void setObject(MovableUID id, MovableObject* object);
  int32_t getInstanceId(MovableUID id) const;
  void setInstanceId(MovableUID id, int32_t instance);
  // The world transform.
  KUtils::Transform getTransform(int32_t id) const override;
  KUtils::Transform getLocalTransform(MovableUID id) const;
  KUtils::Vector getPivot(int32_t id) const override;
  void setPivot(MovableUID id, const KUtils::Vector& pivot);
  MovableUID getParent(MovableUID id) const;
  int32_t getFlags(MovableUID id) const;
  // Marks a node that has its own transform animation.
  void markOwnAnimation(MovableUID id);
  // ORs `flags` into a node's flags word.
  void addFlags(MovableUID id, int32_t flags);
  KUtils::CharString getName(MovableUID id) const;
  KUtils::CharString getPluginName(MovableUID id) const;
  // The "/"-joined names from the top-level ancestor; unnamed nodes add nothing.
  KUtils::CharString getFullName(MovableUID id) const;
  MovableUID findByFullName(const char* name) const;
  int32_t getMaterial(MovableUID id) const;
  // Only a node with an object takes a material; use counts follow.
  void setMaterial(MovableUID id, int32_t material);
  void setAxisConversion(MovableUID id, const AxisConversion& conversion);
  AxisConversion getAxisConversion(MovableUID id) const;
  bool isInternal(MovableUID id) const;
  void setInternal(MovableUID id, bool internal);
  // True when the node has neither an instance nor an object.
  bool isEmptyNode(MovableUID id) const;
  // The node that draws a top-level instance, -1 for none.
  MovableUID nodeOfInstance(int32_t instance) const;
  // Records instance -> node unless the instance already has a node.
  void mapInstance(int32_t instance, MovableUID id);
  // Forgets the instance when it still belongs to `id`.
  void unmapInstance(int32_t instance, MovableUID id);

  // Appends the children in connection order, except `excluded`.
  void getChildren(MovableUID id, ObjectIdTable& out, MovableUID excluded = kNotLinked) const;
  // Appends each id's subtree, depth first, each node once; `skipEmpty`
  // leaves out nodes without instance and object.
  void collectSubtrees(const ObjectIdTable& ids, ObjectIdTable& out, bool skipEmpty);
  // Visits children before parents below `id` (the root: every top-level
  // subtree); a filter returning false skips a node with its subtree.
  void visitChildren(const std::function<bool(MovableUID)>& filter, const std::function<void(MovableUID)>& visitor,
                     MovableUID id) const;

  // Adds a node at the world transform `transform`; -1 in id-keyed mode.
  // Taken by value: the arguments may be fields of another node, which
  // growing the node table moves.
  MovableUID addNode(KUtils::Transform transform, KUtils::Vector pivot, KUtils::CharString name,
                     KUtils::CharString pluginName, MovableUID parent, bool yUp, int32_t instance, uint8_t linkFlag);
  MovableUID addNamedNode(const KUtils::Transform& transform, const KUtils::Vector& pivot,
                          const KUtils::CharString& name, MovableUID parent, bool yUp, uint8_t linkFlag);
  // Id-keyed mode only; -1 otherwise.
  MovableUID addMappedNode(const KUtils::Transform& transform, const KUtils::Vector& pivot, int32_t instance,
                           const char* name);
  void linkToParent(MovableUID parent, MovableUID child, uint8_t linkFlag);
  void unlinkFromParent(MovableUID id);
  // Restores parents, names, clones and local transforms of nodes whose
  // graph connections a configuration file brought back. A parent link that
  // leads back to its node is dropped: the node goes to the root as one
  // without a parent.
  void resolveParents(const ObjectIdTable& ids);

  struct Removed {
    int32_t instance = -1;
    MovableObject* object = nullptr;
  };
  // Takes a node out of the hierarchy; its children move to its parent and
  // keep their place. The caller removes the instance and deletes the object.
  Removed removeNode(MovableUID id);
  // Deletes every attached object but lights as `destroyObject` does, and
  // releases all materials.
  void releaseObjects(AnimSequenceRegistry* animations);
  // Lets go of what an object holds beyond itself: its animation sequences,
  // released through `animations` (when given), and then its instances.
  static void releaseHoldings(MovableObject& object, AnimSequenceRegistry* animations);
  // Deletes an object the tree no longer holds or is letting go of, after
  // `releaseHoldings`; false, deleting nothing, for null and for a light (the
  // scene's light table owns those).
  static bool destroyObject(MovableObject* object, AnimSequenceRegistry* animations);
  // The top-level instance of every node that has one.
  std::vector<int32_t> nodeInstances() const;
  void clear();

  // Moves, rotates and scales the ids (null: the picks) about their pivots.
  void applyTransformation(const ObjectIdTable* ids, const KUtils::Transform& transform, CoordinateSpace space,
                           const Callback& callback);
  void replaceTransformation(const ObjectIdTable* ids, const KUtils::Transform& transform,
                             const Callback& callback, ChildPropagation propagation, TransformType type);
  // Moves one node by `delta`, along its own axes in local space, else in
  // the world; its children follow.
  void addTranslation(MovableUID id, const KUtils::Vector& delta, CoordinateSpace space, const Callback& callback);
  // The node's new world transform; its children stay where they are.
  void setTransform(MovableUID id, const KUtils::Transform& transform);
  void propagateToChildren(MovableUID child, const KUtils::Transform& parentWorld, const Callback& callback,
                           ChildPropagation propagation);
  void movePivot(MovableUID id, const KUtils::Vector& delta, CoordinateSpace space);
  void setTransformAndInstance(MovableUID id, const KUtils::Transform& transform, const KUtils::Vector& pivot,
                               int32_t instance);
  void recomputeLocalTransforms(MovableUID id);

  // The user's picks, and the operations that change them. While set, the
  // collectors receive the ids that left and entered a set.
  MovableUIDSet& picks() { return picks_; }
  void applyToPicks(MovableUIDSet& set, const ObjectIdTable& ids, SelectionOperation operation);
  ObjectIdTable* removedCollector = nullptr;
  ObjectIdTable* addedCollector = nullptr;

  // The numbered suffixes of generated names: prefix, the number printed
  // with at least three digits, suffix.
  struct NameSuffix {
    const char* prefix;
    const char* suffix;
    // The number's least count of digits, and the number a second use of
    // the bare name takes.
    int32_t digits;
    int32_t firstNumber;
  };
  static constexpr NameSuffix kCloneSuffix{" clone", "", 3, 2};  // Box clone001
  static constexpr NameSuffix kUniqueSuffix{" (", ")", 3, 2};    // Decal (002)
  // A further placement of an imported file: car.fbx (1).
  static constexpr NameSuffix kPlacementSuffix{" (", ")", 1, 1};

  // Group nodes for a "/"-separated path, made as needed; the last one's id
  // (the root for an empty path). `childExists`, when given, is set when the
  // path's node already has a child named `childName`.
  MovableUID findOrCreateGroupPath(const KUtils::CharString& path, const KUtils::CharString& childName,
                                   bool* childExists);
  // `base`, or `base` with the first free numbered suffix, unique among the
  // parent's children other than `excluded`. Without `skipScan` the number
  // follows the highest one in use.
  KUtils::CharString buildUniqueName(MovableUID parent, const char* base, const NameSuffix& format,
                                     MovableUID excluded, bool skipScan) const;
  KUtils::CharString makeUniqueName(const char* name, MovableUID parent) const;
  KUtils::CharString makeCloneName(const char* base, MovableUID source, MovableUID parent) const;
  MovableUID cloneSubtree(MovableUID source, MovableUID newParent, bool rename, CloneMap& cloneMap);
  void setName(MovableUID id, const char* name, bool makeUnique);
  bool reparentObject(MovableUID id, MovableUID newParent, const char* baseName);
  // Drops every id that has an ancestor in the table.
  void reduceToTopmost(ObjectIdTable& ids) const;

  SelectionSet& selectionSet() override { return picksSelection_; }

 private:
  struct Node {
    MovableUID parent = kRootId;
    int32_t instanceId = -1;
    int32_t worldEntry = -1;
    int32_t flags = 0;
    KUtils::Vector pivot;
    ObjectTransformEntry local;
    MovableObject* object = nullptr;
    int32_t materialId = kNoMaterial;
    bool internal = false;
    AxisConversion axisConversion;
    KUtils::CharString name;
    KUtils::CharString pluginName;
  };
  struct MappedNode {
    int32_t instanceId = -1;
    KUtils::Vector pivot;
    KUtils::Transform transform = kIdentityTransform;
    MovableObject* object = nullptr;
    AxisConversion axisConversion;
    KUtils::CharString name;
    int32_t materialId = kNoMaterial;
  };

  // The undo actions' view of the picks.
  class PicksSelection final : public SelectionSet {
   public:
    explicit PicksSelection(TransformTree& tree) : tree_(tree) {}
    // The picks have no lock of their own.
    bool isLocked() const override { return false; }
    void apply(Operation operation, const ObjectIdTable& ids, ObjectIdTable& removed, ObjectIdTable& added) override;

   private:
    TransformTree& tree_;
  };

  bool inRange(MovableUID id) const { return id >= 0 && id < nodeCount(); }
  Node* node(MovableUID id);
  const Node* node(MovableUID id) const;
  MappedNode* mapped(MovableUID id);
  const MappedNode* mapped(MovableUID id) const;
  // The entry holding the node's world transform.
  ObjectTransformEntry& worldEntryOf(Node& n);
  const ObjectTransformEntry& worldEntryOf(const Node& n) const;
  bool hasParentNode(const Node& n) const { return n.parent >= 0; }
  void releaseMaterial(int32_t& material);
  void useMaterial(int32_t material);
  void collectSubtree(MovableUID id, ObjectIdTable& out, bool skipEmpty);
  // The node and all its descendants.
  ObjectIdTable subtreeOf(MovableUID id);
  // The first "parent" connection's flag of the node, -1 for none.
  int32_t parentLinkFlag(MovableUID id) const;
  // Enters the node's full name, unless empty, into the name index.
  void indexFullName(MovableUID id);
  // Removes the node's full name from the index when it names this node.
  void unindexFullName(MovableUID id, const KUtils::CharString& fullName);
  // Stores a node's new name and re-indexes its subtree's full names.
  void renameIndexed(MovableUID id, const KUtils::CharString& name);
  MovableUID rootSourceOf(MovableUID id) const;
  void takeSourceObject(MovableUID id, MovableUID source, int32_t instance, bool copyFixedConnections);
  void callBack(const Callback& callback, MovableUID id, const Node& n, const KUtils::Transform& world) const;

  ObjectScene& scene_;
  Graph& graph_;
  MaterialUses* materials_;
  std::vector<Node> nodes_;
  std::vector<ObjectTransformEntry> worldEntries_;
  InstanceNodeTable instanceToNode_;
  KUtils::StringHashMap<int32_t> fullNameIndex_{10, 0.8f, 0.25f};
  MovableUIDSet picks_;
  std::vector<uint8_t> visited_;
  KUtils::HashMap<int32_t, MappedNode> mappedNodes_{10, 0.8f, 0.25f};
  bool idKeyed_ = false;
  int32_t nextId_ = 0;
  PicksSelection picksSelection_{*this};
};

}  // namespace kldx
