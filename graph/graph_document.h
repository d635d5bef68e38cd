#pragma once
// The graph being edited: nodes, wires, the selection, the wire being drawn,
// the edit history and the file the graph belongs to. Every change goes
// through an operation here that records one undo step before it touches
// anything and reports its outcome as one line of the event log it was lent.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/event_log.h"
#include "graph/edit_history.h"
#include "graph/edit_snapshot.h"
#include "graph/node.h"

namespace rivulo {

// Cards snap to this grid.
constexpr float kGridStep = 20.0f;

// The nearest multiple of the grid step; halves go away from zero.
float snapToGridStep(float value);

// A whole graph as a project file holds it.
struct GraphContents {
  std::vector<Node> nodes;
  std::vector<Connection> connections;
  int32_t nextNodeId = 1;
  int32_t nextConnectionId = 1;
  bool snapToGrid = false;
};

// The file a design belongs to, and the design as that file holds it (as
// last loaded from or saved to it). Every undo step taken while the design
// belonged to the file shares this record: undoing a load brings the
// previous design back with its own file, and a save is seen by every step.
struct DesignFile {
  std::string path;
  GraphContents saved;
};

class GraphDocument {
 public:
  // The size a card needs for its texts; the views measure it in their font.
  using CardSizer = std::function<Vec2f(const Node&)>;

  // `filePath`: where the design is saved until it is loaded or saved elsewhere.
  explicit GraphDocument(EventLog& log, std::string filePath = {});

  const std::vector<Node>& nodes() const { return nodes_; }
  const std::vector<Connection>& connections() const { return connections_; }
  Node* findNode(int32_t id);
  const Node* findNode(int32_t id) const;
  bool empty() const { return nodes_.empty() && connections_.empty(); }
  int32_t nextNodeId() const { return nextNodeId_; }
  int32_t nextConnectionId() const { return nextConnectionId_; }
  GraphContents contents() const;

  // --- Placement ---
  // Cards are kept inside the canvas, which the view measures every frame.
  void setCanvasSize(Vec2f size) { canvasSize_ = size; }
  Vec2f canvasSize() const { return canvasSize_; }
  void setCardSizer(CardSizer sizer) { cardSizer_ = std::move(sizer); }
  // Every card takes the size its texts need now.
  void refreshCardSizes();
  bool snapToGrid() const { return snapToGrid_; }
  // FREE (false) or SNAP GRID (true); snapping moves every card onto the grid.
  void setSnapToGrid(bool snap);

  // --- Selection and the wire being drawn ---
  int32_t selectedNodeId() const { return selectedNodeId_; }
  void selectNode(int32_t id) { selectedNodeId_ = id; }
  int32_t wireStartNodeId() const { return wireStartNodeId_; }
  // Escape: a started wire is given up, with a log line.
  void cancelWire();
  // A change of tool: a started wire is forgotten silently.
  void dropWireStart() { wireStartNodeId_ = -1; }

  // --- Editing ---
  void addNode(NodeType type, Vec2f at);
  void deleteSelectedNode();
  void deleteNode(int32_t id);
  void beginWire(int32_t nodeId);
  void finishWire(int32_t nodeId, WireDirection direction);
  void createConnection(int32_t fromId, int32_t toId, WireDirection direction);
  void duplicateSelectedNode();
  void toggleEnabled(int32_t nodeId);
  // Empties the canvas (one undo step). False, with its own line, when it
  // already is empty.
  bool clear();
  // One step of a card drag: `wanted` is snapped and kept inside the canvas;
  // the first real move of a drag records the undo step.
  void dragNode(int32_t nodeId, Vec2f wanted);
  void endDrag() { dragUndoArmed_ = false; }
  // The graph becomes `contents` with a fresh history, as its file holds it.
  void replace(GraphContents contents);

  // --- The file ---
  const std::string& filePath() const { return file_->path; }
  // A design read from `path` takes the place of this one: as one undo step
  // (Undo brings this design and its file back), or with a fresh history.
  void open(GraphContents contents, std::string path, bool asUndoStep);
  // The design was just written to `path`, which now holds it as it is.
  void markSaved(const std::string& path);
  // The file of the design (and of designs in the history kept in it) was
  // renamed from `from` to `to`.
  void renameFile(const std::string& from, const std::string& to);
  // The design differs from what its file holds; a design never saved is
  // compared with what it started as. Card sizes are not part of a design.
  bool hasUnsavedChanges() const;

  // --- Edit history ---
  EditSnapshot captureSnapshot() const;
  void restoreSnapshot(const EditSnapshot& snapshot);
  void pushSnapshot(const EditSnapshot& snapshot);
  void pushUndo() { pushSnapshot(captureSnapshot()); }
  void undo();
  void redo();
  bool canUndo() const { return history_.canUndo(); }
  bool canRedo() const { return history_.canRedo(); }
  const EditHistory& history() const { return history_; }
  // Groups one widget gesture into one step, from the widget's "activated"
  // and "deactivated after edit" flags of this frame.
  void trackPropertyEdit(const EditSnapshot& before, bool activated, bool deactivatedAfterEdit);
  bool propertyEditArmed() const { return propertyEditArmed_; }
  bool dragUndoArmed() const { return dragUndoArmed_; }

 private:
  // Ids named by the selection, a half-drawn wire or a gesture may not exist
  // any more once the graph is replaced.
  void forgetTransientState();
  Vec2f place(Vec2f wanted, Vec2f cardSize) const;
  // Every file record the history holds, the current one first.
  std::vector<std::shared_ptr<DesignFile>> knownFiles() const;

  EventLog& log_;
  std::vector<Node> nodes_;
  std::vector<Connection> connections_;
  int32_t nextNodeId_ = 1;
  int32_t nextConnectionId_ = 1;
  bool snapToGrid_ = false;
  int32_t selectedNodeId_ = -1;
  int32_t wireStartNodeId_ = -1;
  Vec2f canvasSize_{0.0f, 0.0f};
  CardSizer cardSizer_;
  std::shared_ptr<DesignFile> file_;

  EditHistory history_;
  bool dragUndoArmed_ = false;
  EditSnapshot pendingPropertySnapshot_;
  bool propertyEditArmed_ = false;
};

}  // namespace rivulo
