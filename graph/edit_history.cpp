/*
 * Keeps undo and redo stacks of snapshots: recording ends the redo branch, and undo or redo each
 * park the caller's current state on the opposite stack before returning the top of their own.
 */
#include "graph/edit_history.h"

#include <iterator>
#include <utility>

namespace rivulo {

void EditHistory::record(EditSnapshot before) {
  undo_.push_back(std::move(before));
  trim();
  redo_.clear();
}

std::optional<EditSnapshot> EditHistory::undo(EditSnapshot current) {
  if (undo_.empty()) return std::nullopt;
  redo_.push_back(std::move(current));
  EditSnapshot step = std::move(undo_.back());
  undo_.pop_back();
  return step;
}

std::optional<EditSnapshot> EditHistory::redo(EditSnapshot current) {
  if (redo_.empty()) return std::nullopt;
  // Straight back onto the undo side: redo never loses the steps it came from.
  undo_.push_back(std::move(current));
  trim();
  EditSnapshot step = std::move(redo_.back());
  redo_.pop_back();
  return step;
}

void EditHistory::clear() {
  undo_.clear();
  redo_.clear();
}

// Drops the oldest steps at the front; e.g. 81 undo steps lose the first.
void EditHistory::trim() {
  if (undo_.size() <= kLimit) return;
  undo_.erase(undo_.begin(), undo_.begin() + static_cast<std::ptrdiff_t>(undo_.size() - kLimit));
}

}  // namespace rivulo
