#pragma once
// The debug export of a node's helper network: the plug-ins of the node's
// local manager, and those of its compound helpers' networks, written as a
// scene file below the debug directory, one file per node. A node named p1|p2|...|pk writes <dir>/p1/.../pk.klscene; every
// part becomes exactly one path component, so no name leads outside the
// directory.

#include <string>

namespace KUtils {
class KeloMtlxPlugin;
}

namespace mtlx_private {

// The file of a node name below `dir`: "/", "\" and ":" inside a part
// become "_", and an empty part, "." or ".." becomes "_". Empty when `dir`
// is empty.
std::string helperNetworkPath(const char* dir, const char* nodeName);

// Writes the node's network below `dir`, creating the directories of the
// name's parts. Nothing for an empty `dir` or a node without a network;
// false when writing failed, which is logged as "Failed to export scene:
// <path>".
bool exportHelperNetwork(const char* dir, KUtils::KeloMtlxPlugin& node);

}  // namespace mtlx_private
