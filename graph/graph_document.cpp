/*
 * Holds the editable graph, its selection, a pending wire start and its undo history, and logs
 * each user action. Gestures that change the graph call pushUndo first; drags and property edits
 * arm a flag so one gesture records one step. Each state belongs to a shared DesignFile holding a
 * path and the contents last saved; snapshots carry that pointer, so undo can return to another
 * file's design.
 */
#include "graph/graph_document.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "graph/node_catalogue.h"

namespace rivulo {

namespace {

// A new card is placed before the canvas has measured it.
constexpr Vec2f kDefaultCardSize{110.0f, 68.0f};
// A duplicate lands 20 px right of and below its source before place() clamps it; e.g. a source at
// (100, 40) gives (120, 60).
constexpr Vec2f kDuplicateOffset{20.0f, 20.0f};

// Hands out the next id. A loaded file may carry ids near the top of the
// range; the counter then stays at the top instead of overflowing.
int32_t takeId(int32_t& counter) {
  const int32_t id = counter;
  if (counter < std::numeric_limits<int32_t>::max()) ++counter;
  return id;
}

const char* directionWord(WireDirection direction) {
  return direction == WireDirection::Inbound ? "Inbound" : "Outbound";
}

}  // namespace

// Rounds to the nearest multiple of kGridStep, halves away from zero; with a step of 20, 29 gives
// 20 and 30 gives 40.
float snapToGridStep(float value) { return std::round(value / kGridStep) * kGridStep; }

GraphDocument::GraphDocument(EventLog& log, std::string filePath)
    : log_(log), file_(std::make_shared<DesignFile>(DesignFile{std::move(filePath), {}})) {}

Node* GraphDocument::findNode(int32_t id) {
  for (Node& node : nodes_) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

const Node* GraphDocument::findNode(int32_t id) const {
  for (const Node& node : nodes_) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

GraphContents GraphDocument::contents() const {
  return GraphContents{nodes_, connections_, nextNodeId_, nextConnectionId_, snapToGrid_};
}

// Snaps, then clamps the card inside the canvas; e.g. canvas width 800, card width 110, wanted x
// 750 gives 690. A card wider than the canvas is pinned to 0.
Vec2f GraphDocument::place(Vec2f wanted, Vec2f cardSize) const {
  if (snapToGrid_) wanted = {snapToGridStep(wanted.x), snapToGridStep(wanted.y)};
  wanted.x = std::clamp(wanted.x, 0.0f, std::max(0.0f, canvasSize_.x - cardSize.x));
  wanted.y = std::clamp(wanted.y, 0.0f, std::max(0.0f, canvasSize_.y - cardSize.y));
  return wanted;
}

void GraphDocument::refreshCardSizes() {
  if (!cardSizer_) return;
  for (Node& node : nodes_) node.size = cardSizer_(node);
}

// An undo step is pushed only when the setting actually changes, and it covers the re-placement of
// every node that turning snap on performs; turning it off leaves positions as they are.
void GraphDocument::setSnapToGrid(bool snap) {
  if (snap != snapToGrid_) pushUndo();
  snapToGrid_ = snap;
  if (!snap) {
    log_.addLog("Canvas movement: FREE.");
    return;
  }
  for (Node& node : nodes_) node.position = place(node.position, node.size);
  log_.addLog("Canvas movement: SNAP GRID (20 px).");
}

void GraphDocument::cancelWire() {
  if (wireStartNodeId_ != -1) log_.addLog("Wire cancelled.");
  wireStartNodeId_ = -1;
}

void GraphDocument::addNode(NodeType type, Vec2f at) {
  pushUndo();
  Node node;
  node.id = takeId(nextNodeId_);
  node.type = static_cast<int32_t>(type);
  node.name = std::string(nodeTypeDisplayName(node.type)) + " " + std::to_string(node.id);
  node.position = place(at, kDefaultCardSize);
  nodes_.push_back(node);
  selectedNodeId_ = node.id;
  log_.addLog("Added " + node.name + ".");
}

// Wires touching the node at either end go with it, and the pending wire start is dropped since it
// may name the deleted node.
void GraphDocument::deleteSelectedNode() {
  if (selectedNodeId_ == -1) return;
  pushUndo();
  const int32_t id = selectedNodeId_;
  std::erase_if(nodes_, [id](const Node& node) { return node.id == id; });
  std::erase_if(connections_, [id](const Connection& wire) { return wire.fromId == id || wire.toId == id; });
  selectedNodeId_ = -1;
  wireStartNodeId_ = -1;
  log_.addLog("Deleted node " + std::to_string(id) + ".");
}

void GraphDocument::deleteNode(int32_t id) {
  selectedNodeId_ = id;
  deleteSelectedNode();
}

void GraphDocument::beginWire(int32_t nodeId) {
  wireStartNodeId_ = nodeId;
  selectedNodeId_ = nodeId;
  log_.addLog("Wire start set to node " + std::to_string(nodeId) + ".");
}

void GraphDocument::finishWire(int32_t nodeId, WireDirection direction) {
  // Without a start there is nothing to finish; a wire to node -1 would name
  // a node that does not exist.
  if (wireStartNodeId_ == -1) return;
  if (nodeId == wireStartNodeId_) {
    wireStartNodeId_ = -1;
    log_.addLog("Wire cancelled.");
    return;
  }
  createConnection(wireStartNodeId_, nodeId, direction);
  wireStartNodeId_ = -1;
}

// A wire is a duplicate only with the same ends and colour, so A->B beside B->A, or both colours
// between two nodes, are kept; a duplicate pushes no undo step.
void GraphDocument::createConnection(int32_t fromId, int32_t toId, WireDirection direction) {
  for (const Connection& wire : connections_) {
    if (wire.fromId == fromId && wire.toId == toId && wire.direction == direction) {
      log_.addLog("That wire already exists.");
      return;
    }
  }
  pushUndo();
  Connection wire;
  wire.id = takeId(nextConnectionId_);
  wire.fromId = fromId;
  wire.toId = toId;
  wire.direction = direction;
  connections_.push_back(wire);
  log_.addLog(std::string(directionWord(direction)) + " wire: " + std::to_string(fromId) + " -> " +
              std::to_string(toId) + ".");
}

void GraphDocument::duplicateSelectedNode() {
  const Node* source = findNode(selectedNodeId_);
  if (source == nullptr) return;
  pushUndo();
  // The id is read and the node copied before push_back, which can reallocate nodes_ and leave
  // source dangling.
  const int32_t sourceId = source->id;
  Node copy = *source;
  copy.id = takeId(nextNodeId_);
  copy.name = source->name + " Copy";
  copy.position = {source->position.x + kDuplicateOffset.x, source->position.y + kDuplicateOffset.y};
  // Measured before place() so the clamp uses the copy's own size.
  if (cardSizer_) copy.size = cardSizer_(copy);
  copy.position = place(copy.position, copy.size);
  nodes_.push_back(copy);
  selectedNodeId_ = copy.id;
  log_.addLog("Duplicated node " + std::to_string(sourceId) + " as node " + std::to_string(copy.id) + ".");
}

void GraphDocument::toggleEnabled(int32_t nodeId) {
  Node* node = findNode(nodeId);
  if (node == nullptr) return;
  pushUndo();
  node->enabled = !node->enabled;
}

// Counters restart at 1 because no node or wire remains to collide with; the undo step restores
// the old counters along with the graph.
bool GraphDocument::clear() {
  if (empty()) {
    log_.addLog("Canvas is already empty.");
    return false;
  }
  pushUndo();
  nodes_.clear();
  connections_.clear();
  nextNodeId_ = 1;
  nextConnectionId_ = 1;
  selectedNodeId_ = -1;
  wireStartNodeId_ = -1;
  log_.addLog("Canvas cleared. Use Undo to restore it.");
  return true;
}

// Moves under 0.01 px on both axes count as none, so a click without motion pushes no step; the
// first real move pushes one and arms the flag until forgetTransientState clears it.
void GraphDocument::dragNode(int32_t nodeId, Vec2f wanted) {
  Node* node = findNode(nodeId);
  if (node == nullptr) return;
  const Vec2f desired = place(wanted, node->size);
  const bool moved = std::fabs(desired.x - node->position.x) > 0.01f || std::fabs(desired.y - node->position.y) > 0.01f;
  if (moved && !dragUndoArmed_) {
    pushUndo();
    dragUndoArmed_ = true;
  }
  node->position = desired;
}

// Keeps the path but starts a fresh file record and history, so the new contents count as saved.
void GraphDocument::replace(GraphContents contents) { open(std::move(contents), file_->path, false); }

void GraphDocument::open(GraphContents contents, std::string path, bool asUndoStep) {
  if (asUndoStep) {
    pushUndo();
  } else {
    history_.clear();
  }
  // The record copies `contents` before the moves below empty it, or the saved state would be an
  // empty graph; earlier snapshots keep the old record.
  file_ = std::make_shared<DesignFile>(DesignFile{std::move(path), contents});
  nodes_ = std::move(contents.nodes);
  connections_ = std::move(contents.connections);
  nextNodeId_ = contents.nextNodeId;
  nextConnectionId_ = contents.nextConnectionId;
  snapToGrid_ = contents.snapToGrid;
  forgetTransientState();
}

// The current file first, then each other record named by an undo or redo step, deduplicated by
// pointer, so two records with the same path both appear.
std::vector<std::shared_ptr<DesignFile>> GraphDocument::knownFiles() const {
  std::vector<std::shared_ptr<DesignFile>> files{file_};
  auto note = [&files](const std::vector<EditSnapshot>& steps) {
    for (const EditSnapshot& step : steps) {
      if (step.file && std::find(files.begin(), files.end(), step.file) == files.end()) files.push_back(step.file);
    }
  };
  note(history_.undoSteps());
  note(history_.redoSteps());
  return files;
}

void GraphDocument::markSaved(const std::string& path) {
  file_->path = path;
  file_->saved = contents();
  // A design further back in the history that was kept in the same file is
  // now compared with what the file holds today.
  for (const std::shared_ptr<DesignFile>& other : knownFiles()) {
    if (other->path == path) other->saved = file_->saved;
  }
}

void GraphDocument::renameFile(const std::string& from, const std::string& to) {
  for (const std::shared_ptr<DesignFile>& file : knownFiles()) {
    if (file->path == from) file->path = to;
  }
}

// Node and wire order matter and the id counters are not compared; sizes are excluded by copying
// the saved size over before the comparison.
bool GraphDocument::hasUnsavedChanges() const {
  const GraphContents& saved = file_->saved;
  if (snapToGrid_ != saved.snapToGrid || connections_ != saved.connections) return true;
  if (nodes_.size() != saved.nodes.size()) return true;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    // Sizes follow the font and the live values shown on the cards.
    Node node = nodes_[i];
    node.size = saved.nodes[i].size;
    if (!(node == saved.nodes[i])) return true;
  }
  return false;
}

EditSnapshot GraphDocument::captureSnapshot() const {
  return EditSnapshot{nodes_, connections_, nextNodeId_, nextConnectionId_, snapToGrid_, file_};
}

void GraphDocument::restoreSnapshot(const EditSnapshot& snapshot) {
  nodes_ = snapshot.nodes;
  connections_ = snapshot.connections;
  nextNodeId_ = snapshot.nextNodeId;
  nextConnectionId_ = snapshot.nextConnectionId;
  snapToGrid_ = snapshot.snapToGrid;
  if (snapshot.file) file_ = snapshot.file;
  forgetTransientState();
}

void GraphDocument::forgetTransientState() {
  selectedNodeId_ = -1;
  wireStartNodeId_ = -1;
  dragUndoArmed_ = false;
  propertyEditArmed_ = false;
}

void GraphDocument::pushSnapshot(const EditSnapshot& snapshot) { history_.record(snapshot); }

void GraphDocument::undo() {
  std::optional<EditSnapshot> step = history_.undo(captureSnapshot());
  if (!step) return;
  restoreSnapshot(*step);
  log_.addLog("Undo.");
}

void GraphDocument::redo() {
  std::optional<EditSnapshot> step = history_.redo(captureSnapshot());
  if (!step) return;
  restoreSnapshot(*step);
  log_.addLog("Redo.");
}

// Activation holds the state before the edit; deactivation after an edit records it, or `before`
// if nothing was armed. E.g. a slider grabbed at G0 and released at G5 records G0 once.
void GraphDocument::trackPropertyEdit(const EditSnapshot& before, bool activated, bool deactivatedAfterEdit) {
  if (activated) {
    pendingPropertySnapshot_ = before;
    propertyEditArmed_ = true;
  }
  if (deactivatedAfterEdit) {
    pushSnapshot(propertyEditArmed_ ? pendingPropertySnapshot_ : before);
    propertyEditArmed_ = false;
  }
}

}  // namespace rivulo
