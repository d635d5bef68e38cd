#pragma once
// Small graphs for tests: nodes by id and kind, and the worked example
// project (a PC, a 150 ms Latency and a Router joined by OUT wires).
#include <cstdint>

#include "graph/node.h"

namespace rivulo::test {

inline Node makeNode(int32_t id, NodeType type) {
  Node node;
  node.id = id;
  node.type = static_cast<int32_t>(type);
  return node;
}

inline constexpr const char* kWorkedExampleProject =
    "LINKWEAVE 3\n"
    "VIEW 1 1\n"
    "NODE 1 1 \"PC 1\" 40 60 120 0 10 1000 5000 250 5 10 1\n"
    "NODE 2 5 \"Latency 2\" 220 60 150 0 10 1000 5000 250 5 10 1\n"
    "NODE 3 0 \"Router 3\" 400 60 120 0 10 1000 5000 250 5 10 1\n"
    "WIRE 1 1 2 0\n"
    "WIRE 2 2 3 0\n";

}  // namespace rivulo::test
