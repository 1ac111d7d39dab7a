/*
 * Lists the object tree depth first, each parent before its children; one visited set shared by
 * all roots keeps any object from appearing twice.
 */
#include "app/editing/object_editing_host.h"

void appendSubtree(const ObjectEditingHost& host, int32_t root, std::vector<int32_t>& out, std::set<int32_t>& visited) {
  // This also ends the recursion should the hierarchy contain a cycle.
  if (!visited.insert(root).second) return;
  out.push_back(root);
  for (int32_t child : host.childrenOf(root)) appendSubtree(host, child, out, visited);
}

std::vector<int32_t> everyObject(const ObjectEditingHost& host) {
  std::vector<int32_t> all;
  std::set<int32_t> visited;
  for (int32_t id : host.topLevelObjects()) appendSubtree(host, id, all, visited);
  return all;
}
