// The PROPERTIES tab: the selected node's kind and id, its name and enabled
// flag, the parameters its kind uses, and Duplicate / Delete.
#include <imgui.h>

#include <algorithm>

#include "app/editor.h"
#include "core/text.h"
#include "graph/node_catalogue.h"
#include "ui/theme_colours.h"

namespace rivulo {

namespace {

const char* modeName(EditMode mode) {
  switch (mode) {
    case EditMode::Select: return "SELECT";
    case EditMode::WireOut: return "WIRE OUT";
    case EditMode::WireIn: return "WIRE IN";
    case EditMode::Delete: return "DELETE";
  }
  return "SELECT";
}

// Brackets one widget with the graph as it was before it, so that one whole
// gesture (a drag, a typed rename) becomes one undo step.
class PropertyEdit {
 public:
  explicit PropertyEdit(GraphDocument& graph) : graph_(graph), before_(graph.captureSnapshot()) {}
  ~PropertyEdit() { graph_.trackPropertyEdit(before_, ImGui::IsItemActivated(), ImGui::IsItemDeactivatedAfterEdit()); }
  PropertyEdit(const PropertyEdit&) = delete;
  PropertyEdit& operator=(const PropertyEdit&) = delete;

 private:
  GraphDocument& graph_;
  EditSnapshot before_;
};

}  // namespace

void Editor::drawPropertiesPanel() {
  ImGui::TextUnformatted("NODE PROPERTIES");
  ImGui::Separator();

  Node* node = graph.findNode(graph.selectedNodeId());
  if (node == nullptr) {
    ImGui::TextWrapped("Select a node to edit its properties.");
    ImGui::Spacing();
    ImGui::TextDisabled("Current mode:");
    ImGui::TextUnformatted(modeName(view.editMode));
    return;
  }

  // Fields leave room beside them for the longest label of any kind.
  float widestLabel = 0.0f;
  for (const char* label : {"Name", "Delay (ms)", "Jitter (ms)", "Drop (%)", "Limit (KB/s)", "Hold time (ms)",
                            "Release every (ms)", "Duplicate (%)", "Drop every Nth"}) {
    widestLabel = std::max(widestLabel, ImGui::CalcTextSize(label).x);
  }
  const float room = ImGui::GetContentRegionAvail().x - widestLabel - ImGui::GetStyle().ItemInnerSpacing.x;
  ImGui::PushItemWidth(std::max(60.0f, std::min(ImGui::CalcItemWidth(), room)));
  drawNodeFields(node);
  ImGui::PopItemWidth();
}

// The selected node's kind and id, name, enabled flag, parameters and buttons.
void Editor::drawNodeFields(Node* node) {
  ImGui::Text("Type: %s", nodeTypeLabel(node->type));
  ImGui::Text("ID: %d", node->id);
  ImGui::Separator();

  {
    char nameBuffer[128];
    copyToBuffer(nameBuffer, node->name);
    PropertyEdit edit(graph);
    // A name longer than the buffer is shown cut but kept whole until edited.
    if (ImGui::InputText("Name", nameBuffer, sizeof(nameBuffer))) node->name = nameBuffer;
  }
  {
    PropertyEdit edit(graph);
    ImGui::Checkbox("Enabled", &node->enabled);
  }
  drawNodeParameters(*node);

  ImGui::Spacing();
  ImGui::Separator();
  // Both buttons act on the selection; `node` is not touched after them
  // because duplicating may move the node list.
  if (ImGui::Button("Duplicate", ImVec2(120, 30))) graph.duplicateSelectedNode();
  ImGui::SameLine();
  if (ImGui::Button("Delete node", ImVec2(-FLT_MIN, 30))) graph.deleteSelectedNode();
}

// The settings the node's kind uses, or what it shows.
void Editor::drawNodeParameters(Node& node) {
  auto dragFloat = [this](const char* label, float* value, float speed, float lo, float hi, const char* format) {
    PropertyEdit edit(graph);
    ImGui::DragFloat(label, value, speed, lo, hi, format);
  };
  const MonitorReadings& readings = monitor.readings();
  // Notes wrap at the panel's edge instead of running off it.
  ImGui::PushTextWrapPos(0.0f);

  switch (static_cast<NodeType>(node.type)) {
    case NodeType::Latency:
      dragFloat("Delay (ms)", &node.delayMs, 1.0f, 0.0f, 10000.0f, "%.0f ms");
      dragFloat("Jitter (ms)", &node.jitterMs, 1.0f, 0.0f, 5000.0f, "%.0f ms");
      break;
    case NodeType::Drop: dragFloat("Drop (%)", &node.dropPercent, 0.1f, 0.0f, 100.0f, "%.1f %%"); break;
    case NodeType::Jitter: dragFloat("Jitter (ms)", &node.jitterMs, 1.0f, 0.0f, 5000.0f, "%.0f ms"); break;
    case NodeType::Throttle: dragFloat("Limit (KB/s)", &node.limitKBps, 10.0f, 1.0f, 1000000.0f, "%.0f KB/s"); break;
    case NodeType::HoldGate:
      dragFloat("Hold time (ms)", &node.holdMs, 10.0f, 0.0f, 30000.0f, "%.0f ms");
      ImGui::TextDisabled("Each packet waits here before continuing to the next wired effect.");
      ImGui::Text("That is %.2f seconds.", node.holdMs / 1000.0f);
      break;
    case NodeType::Burst:
      dragFloat("Release every (ms)", &node.burstMs, 5.0f, 0.0f, 10000.0f, "%.0f ms");
      ImGui::TextDisabled("Packets arriving in the same window are released together.");
      break;
    case NodeType::Duplicate:
      dragFloat("Duplicate (%)", &node.duplicatePercent, 0.1f, 0.0f, 100.0f, "%.1f %%");
      ImGui::TextDisabled("Chance that a matching packet gets one extra copy.");
      break;
    case NodeType::NthDrop: {
      {
        PropertyEdit edit(graph);
        ImGui::DragInt("Drop every Nth", &node.dropEveryNth, 1.0f, 2, 1000, "%d");
      }
      ImGui::TextDisabled("Example: 10 drops packet 10, 20, 30, ...");
      break;
    }
    case NodeType::Block:
      ImGui::TextColored(textColours(view.darkTheme).pipeline, "BLOCKS 100%% OF MATCHING TRAFFIC");
      ImGui::TextWrapped(
          "When this node is enabled inside a complete red/black chain, that direction is hard-blocked.");
      break;
    case NodeType::PingProbe:
      ImGui::Text("Target: %s", view.targetInput);
      if (readings.pingOnline) {
        ImGui::Text("Live ping: %.0f ms", readings.pingMs);
      } else {
        ImGui::TextDisabled("Live ping: N/A");
      }
      ImGui::TextWrapped("The target itself is changed from the NETWORK tab so every probe stays in sync.");
      break;
    case NodeType::PacketMeter:
      ImGui::Text("Inbound:  %.0f packets/s", readings.rateIn);
      ImGui::Text("Outbound: %.0f packets/s", readings.rateOut);
      ImGui::Text("Session total: %llu", static_cast<unsigned long long>(readings.totalIn + readings.totalOut));
      break;
    case NodeType::Note:
      ImGui::TextWrapped(
          "Use the Name field above as the note text. The block automatically grows to fit it up to the maximum "
          "node width.");
      break;
    case NodeType::AccessPoint:
    case NodeType::Laptop:
    case NodeType::Phone:
    case NodeType::Cloud: ImGui::TextDisabled("Diagram endpoint. Wire it like the other device nodes."); break;
    default: ImGui::TextDisabled("No special settings yet."); break;
  }
  ImGui::PopTextWrapPos();
}

}  // namespace rivulo
