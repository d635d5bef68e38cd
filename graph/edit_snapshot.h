#pragma once
// One undo/redo step: the whole graph and the snap setting, and the file
// the graph belonged to then.
#include <cstdint>
#include <memory>
#include <vector>

#include "graph/node.h"

namespace rivulo {

struct DesignFile;

struct EditSnapshot {
  std::vector<Node> nodes;
  std::vector<Connection> connections;
  int32_t nextNodeId = 1;
  int32_t nextConnectionId = 1;
  bool snapToGrid = false;
  // Shared by every step taken while the graph belonged to that file; none:
  // the file stays as it is when the step is restored.
  std::shared_ptr<DesignFile> file;
};

}  // namespace rivulo
