#pragma once
// The scene's node graph as the undo actions use it: linking and unlinking
// connections between slots.

#include <cstdint>

#include "kutils/string_pool.h"

namespace kldx {

class Graph {
 public:
  // A slot of a node.
  struct SlotKey {
    uint32_t nodeType = 0;
    uint32_t nodeId = 0;
    KUtils::PooledStringRef slotName;
  };

  // A connection between two slots.
  struct Connection {
    SlotKey from;
    SlotKey to;
    int32_t value = 0;
  };

  virtual void insertConnection(const Connection& connection, int64_t flagValue) = 0;
  virtual void removeConnection(const Connection& connection) = 0;

 protected:
  ~Graph() = default;
};

}  // namespace kldx
