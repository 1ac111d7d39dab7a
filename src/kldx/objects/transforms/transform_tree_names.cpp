// Names the user sees: unique sibling names, clone names, renaming,
// reparenting, cloning whole subtrees and group nodes for name paths.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "graph/kldx_graph.h"
#include "movable_object.h"
#include "object_scene.h"
#include "transform_tree.h"
#include "tree_graph_slots.h"

namespace kldx {

namespace {

// Builds the names of nodes and keeps the index of full names, which are slash-separated paths, in
// step with the tree. Sibling names are made unique by a printed number after a base text, and the
// same format is read back to find the numbers in use. Renaming and reparenting take old full
// names out of the index and enter the new ones afterwards. Cloning copies a subtree from the top
// down and links clones to their root source, from which later clone names are counted.
std::string_view textOf(const KUtils::CharString& s) { return s.ptr() ? std::string_view(s.ptr()) : std::string_view(); }

std::string printSuffix(const TransformTree::NameSuffix& format, int32_t n) {
  char buffer[48];
  // The digit count is a minimum width: with 3, number 7 prints as 007 and 1234 in full. Text
  // beyond 47 characters is cut off.
  std::snprintf(buffer, sizeof(buffer), "%s%0*d%s", format.prefix, format.digits, n, format.suffix);
  return buffer;
}

// The number of a text that is exactly the suffix printed with it.
bool readSuffix(const TransformTree::NameSuffix& format, std::string_view text, int32_t& n) {
  const std::string_view prefix(format.prefix);
  const std::string_view suffix(format.suffix);
  if (!text.starts_with(prefix) || !text.ends_with(suffix) || text.size() <= prefix.size() + suffix.size()) {
    return false;
  }
  const std::string_view digits = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  // Nine digits reach 999999999 at most, so neither the value nor the number after it overflows.
  if (digits.size() > 9) return false;
  int32_t value = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  // Printing the value again rejects other paddings: with 3 digits, "7" and "0007" both fail
  // because 7 prints as "007".
  if (printSuffix(format, value) != text) return false;
  n = value;
  return true;
}

}  // namespace

// Returns the bare base if no sibling uses it or a numbered form of it, otherwise the base with a
// number. The excluded node's own name does not count, so a node being renamed does not collide
// with itself. With skipScan the search starts at the bare base and takes the first free number.
KUtils::CharString TransformTree::buildUniqueName(MovableUID parent, const char* base, const NameSuffix& format,
                                                  MovableUID excluded, bool skipScan) const {
  const std::string_view baseText = base ? base : "";
  ObjectIdTable children;
  getChildren(parent, children);
  std::vector<std::string_view> names;
  for (MovableUID child : children) {
    if (child == excluded) continue;
    const std::string_view name = textOf(getName(child));
    if (baseText.empty() || (!name.empty() && name.starts_with(baseText))) names.push_back(name);
  }
  // The names stay valid: the nodes keep their strings while this runs.
  int32_t n = 0;
  if (!skipScan) {
    for (std::string_view name : names) {
      int32_t m = 0;
      if (name.empty()) continue;
      // The filter above let through only names that start with the base, so the substr stays in
      // range. With a first number of 1, siblings holding the bare base and number 3 give n = 4;
      // the gap at 2 is not filled.
      if (readSuffix(format, name.substr(baseText.size()), m)) {
        n = std::max(n, m + 1);
      } else if (name == baseText) {
        n = std::max(n, format.firstNumber);
      }
    }
  }
  std::string candidate(baseText);
  if (n < 1) {
    n = format.firstNumber;
  } else {
    candidate += printSuffix(format, n++);
  }
  // Settles what the scan did not: a bare base that is taken after skipScan, or a first number
  // below 1.
  while (std::find(names.begin(), names.end(), candidate) != names.end()) {
    candidate = std::string(baseText) + printSuffix(format, n++);
  }
  return KUtils::CharString(candidate.c_str());
}

KUtils::CharString TransformTree::makeUniqueName(const char* name, MovableUID parent) const {
  const std::string_view text = name ? name : "";
  std::string_view base = text;
  const size_t at = text.rfind(kUniqueSuffix.prefix);
  int32_t number = 0;
  // Only a suffix that runs to the end of the name is stripped. Numbering then goes on from the
  // base instead of adding a second suffix to the first.
  if (at != std::string_view::npos && readSuffix(kUniqueSuffix, text.substr(at), number)) base = text.substr(0, at);
  return buildUniqueName(parent, std::string(base).c_str(), kUniqueSuffix, -1, false);
}

KUtils::CharString TransformTree::makeCloneName(const char* base, MovableUID source, MovableUID parent) const {
  int32_t counter = 1;
  Graph::ConnectionIterator clones(graph_, tree_slots::slot(source, tree_slots::kClones), Graph::kIn, true);
  if (const Graph::Connection* last = clones.next()) {
    const std::string_view lastName = textOf(getName(last->key.out.nodeId));
    const size_t end = lastName.find_last_of("0123456789");
    // A clone renamed to something without digits gives no number to go on from, so the number of
    // clones is used.
    if (end == std::string_view::npos) {
      counter = clones.count() + 1;
    } else {
      size_t begin = end;
      while (begin > 0 && std::isdigit(static_cast<unsigned char>(lastName[begin - 1]))) --begin;
      // Takes the last run of digits, so a name ending in 12 gives 13. The cut to nine digits
      // keeps stoi from throwing on a longer run.
      counter = std::stoi(std::string(lastName.substr(begin, std::min<size_t>(end + 1 - begin, 9)))) + 1;
    }
  }
  const std::string baseText = base ? base : "";
  // Tested by full name: the same clone name may exist under another parent.
  const std::string prefix = parent < 0 ? std::string() : std::string(textOf(getFullName(parent))) + "/";
  while (findByFullName((prefix + baseText + printSuffix(kCloneSuffix, counter)).c_str()) != -1) ++counter;
  return KUtils::CharString((baseText + printSuffix(kCloneSuffix, counter)).c_str());
}

MovableUID TransformTree::rootSourceOf(MovableUID id) const {
  // Bounded by the node count, so a cycle of "src" links cannot hang.
  for (int32_t steps = 0; steps < nodeCount(); ++steps) {
    Graph::ConnectionIterator walk(graph_, tree_slots::slot(id, tree_slots::kCloneSource), Graph::kOut, false);
    const Graph::Connection* c = walk.next();
    if (!c) break;
    // The link leaves the clone's slot and ends at its source. Following it to the end gives a
    // clone of a clone the same root as the first clone.
    id = c->key.in.nodeId;
  }
  return id;
}

MovableUID TransformTree::cloneSubtree(MovableUID source, MovableUID newParent, bool rename, CloneMap& cloneMap) {
  const Node* from = node(source);
  if (!from) return -1;
  const MovableUID root = rootSourceOf(source);
  const int32_t instance = from->instanceId != -1 ? scene_.topLevel().cloneInstance(from->instanceId) : -1;
  // Clones of objects in this slot get an ordinary unique name and no source link, so each becomes
  // its own root.
  const bool isNewObject = graph_.isConnected(tree_slots::slot(root, nullptr), {Graph::kNewObjects, 0, nullptr});
  KUtils::CharString name = getName(root);
  if (rename) {
    name = isNewObject ? makeUniqueName(name.ptr(), newParent) : makeCloneName(name.ptr(), root, newParent);
  }
  // Name and plugin come from the root source, while pose and pivot come from the node actually
  // cloned.
  const MovableUID newId = addNode(getTransform(source), from->pivot, name, getPluginName(root), newParent,
                                   (from->flags & kYUp) != 0, instance, Graph::kFlagProgram);
  takeSourceObject(newId, source, instance, true);
  cloneMap.push_back({newId, source});
  if (!isNewObject) {
    graph_.connect(tree_slots::slot(newId, tree_slots::kCloneSource), tree_slots::slot(root, tree_slots::kClones),
                   Graph::kFlagProgram);
  }
  graph_.connect(tree_slots::slot(newId, nullptr), {Graph::kNewObjects, 0, nullptr}, Graph::kFlagProgram);

  ObjectIdTable children;
  getChildren(source, children);
  // Children keep their names, since the new parent already sets their full names apart. Parents
  // precede their children in cloneMap.
  for (MovableUID child : children) cloneSubtree(child, newId, false, cloneMap);
  return newId;
}

void TransformTree::renameIndexed(MovableUID id, const KUtils::CharString& name) {
  const ObjectIdTable subtree = subtreeOf(id);
  // All old full names must go before the name changes, because getFullName would afterwards yield
  // the new ones. Renaming "A" to "B" replaces "A" and "A/C" by "B" and "B/C".
  for (MovableUID member : subtree) unindexFullName(member, getFullName(member));
  nodes_[static_cast<size_t>(id)].name = name;
  // Descendants' full names run through this node: they change with it.
  for (MovableUID member : subtree) indexFullName(member);
}

void TransformTree::setName(MovableUID id, const char* newName, bool makeUnique) {
  if (!newName || !*newName || !node(id)) return;
  KUtils::CharString name(newName);
  if (makeUnique) {
    std::string cleaned(newName);
    for (char& c : cleaned) {
      // A slash would read as a path separator in the full name. Without makeUnique the name is
      // stored as given.
      if (c == '"' || c == '/') c = ' ';
    }
    name = buildUniqueName(nodes_[static_cast<size_t>(id)].parent, cleaned.c_str(), kUniqueSuffix, id, true);
    if (name.length() == 0) return;
  }
  renameIndexed(id, name);
}

bool TransformTree::reparentObject(MovableUID id, MovableUID newParent, const char* baseName) {
  Node* n = node(id);
  if (!n || id == newParent || (newParent != kRootId && !inRange(newParent))) return false;
  ObjectIdTable children;
  getChildren(id, children);
  // Only a node without children moves, so no descendant's full name or pose needs updating.
  if (children.count() > 0 || parentLinkFlag(id) == Graph::kFlagExternal || n->parent == newParent) return false;

  // Name and pose both depend on the parent and must be read before the link is cut.
  const KUtils::CharString oldFullName = getFullName(id);
  const KUtils::Transform world = getTransform(id);
  const MovableUID oldParent = n->parent;
  unlinkFromParent(id);
  linkToParent(newParent, id, Graph::kFlagProgram);
  n = &nodes_[static_cast<size_t>(id)];
  // A top-level node kept its world pose as its local one; under a parent it needs a world entry
  // of its own.
  if (oldParent < 0) {
    n->worldEntry = static_cast<int32_t>(worldEntries_.size());
    worldEntries_.push_back(ObjectTransformEntry::fromTransform(world));
  }
  if (newParent == kRootId) n->worldEntry = -1;
  // The object keeps its place in the world.
  n->local = ObjectTransformEntry::fromTransform(compose(inverse(getTransform(newParent)), world));

  // Needs the saved name, as the node now sits under its new parent.
  unindexFullName(id, oldFullName);
  n->name = buildUniqueName(newParent, baseName, kUniqueSuffix, id, false);
  indexFullName(id);
  return true;
}

MovableUID TransformTree::findOrCreateGroupPath(const KUtils::CharString& path, const KUtils::CharString& childName,
                                                bool* childExists) {
  if (idKeyed_) return -1;
  const std::string_view text = textOf(path);
  if (text.empty()) return kRootId;
  const MovableUID found = findByFullName(path.ptr());
  if (found != -1) {
    // Found by its full name: a scan of the group's children made loading
    // n siblings cost n squared.
    if (childExists) {
      const std::string childPath = std::string(text) + "/" + std::string(textOf(childName));
      const MovableUID child = findByFullName(childPath.c_str());
      // A stored name may itself contain a slash, so a matching full name alone does not prove a
      // direct child. The flag is only ever set to true; the caller must clear it first.
      if (child != -1 && getParent(child) == found && getName(child) == childName) *childExists = true;
    }
    return found;
  }
  const size_t slash = text.rfind('/');
  const KUtils::CharString leaf(slash == std::string_view::npos ? path.ptr() : path.ptr() + slash + 1);
  MovableUID parent = kRootId;
  if (slash != std::string_view::npos && slash > 0) {
    // Creates missing ancestors first: "A/B/C" asks for "A/B", which asks for "A". A single
    // leading slash is dropped, so "/A" becomes a top-level "A".
    parent = findOrCreateGroupPath(KUtils::CharString(path.ptr(), static_cast<int>(slash)), leaf, nullptr);
  }
  const bool yUp = parent >= 0 && (getFlags(parent) & kYUp) != 0;
  return addNode(kIdentityTransform, {}, leaf, leaf, parent, yUp, -1, Graph::kFlagExternal);
}

void TransformTree::reduceToTopmost(ObjectIdTable& ids) const {
  MovableUIDSet set;
  set.addIds(ids);
  for (MovableUID id : ids) {
    // Goes up through unselected and already erased ancestors too: with A, B and C nested and all
    // selected, C still finds A after B has gone.
    for (MovableUID up = getParent(id); up >= 0 && set.contains(id); up = getParent(up)) {
      if (set.contains(up)) set.erase(id);
    }
  }
  if (set.count() < ids.count()) set.collectIds(ids);
}

}  // namespace kldx
