#pragma once
// Undo and redo as whole snapshots of the graph: the newest eighty steps,
// each the graph as it was before one user gesture.
#include <cstddef>
#include <optional>
#include <vector>

#include "graph/edit_snapshot.h"

namespace rivulo {

class EditHistory {
 public:
  static constexpr size_t kLimit = 80;

  // Records a step and ends the redo branch.
  void record(EditSnapshot before);
  // The step to go back to, with `current` kept for redo; nothing when
  // there is no step.
  std::optional<EditSnapshot> undo(EditSnapshot current);
  std::optional<EditSnapshot> redo(EditSnapshot current);
  void clear();

  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  const std::vector<EditSnapshot>& undoSteps() const { return undo_; }
  const std::vector<EditSnapshot>& redoSteps() const { return redo_; }

 private:
  void trim();

  std::vector<EditSnapshot> undo_;
  std::vector<EditSnapshot> redo_;
};

}  // namespace rivulo
