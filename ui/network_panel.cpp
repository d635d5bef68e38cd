// The NETWORK tab: ping, driver state and counters, interface counters.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "app/editor.h"
#include "core/platform_names.h"
#include "core/text.h"
#include "engine/wired_effects.h"
#include "ui/draw_kit.h"
#include "ui/graphs.h"
#include "ui/node_card.h"

namespace rivulo {

namespace {

// The packed colours feed the draw list and the ImVec4 ones feed TextColored, so kAlarmRed and
// kAlarmRedText are one colour in both forms.
const uint32_t kCyan = rgba(0.05f, 0.83f, 0.98f, 1.0f);
const uint32_t kPink = rgba(0.96f, 0.18f, 0.72f, 1.0f);
const uint32_t kGreen = rgba(0.20f, 0.93f, 0.68f, 1.0f);
const uint32_t kAlarmRed = rgba(0.98f, 0.30f, 0.42f, 1.0f);
const ImVec4 kAlarmRedText(0.98f, 0.30f, 0.42f, 1.0f);
const ImVec4 kInboundRed(0.70f, 0.05f, 0.05f, 1.0f);
// Graph series colours: red for IN and black for OUT in the packet graphs, blue for the ping
// graph.
const uint32_t kGraphRed = rgba(0.76f, 0.05f, 0.05f, 1.0f);
const uint32_t kGraphBlack = rgba(0.02f, 0.02f, 0.02f, 1.0f);
const uint32_t kPingBlue = rgba(0.05f, 0.28f, 0.86f, 1.0f);
const ImVec4 kPipelineRed(0.66f, 0.08f, 0.08f, 1.0f);
const ImVec4 kMonitorGreen(0.05f, 0.38f, 0.08f, 1.0f);

// With no valid sample, minimum stays FLT_MAX and maximum stays 0, so callers test count before
// showing them.
struct PingStatistics {
  float minimum = FLT_MAX;
  float maximum = 0.0f;
  float average = 0.0f;
  int count = 0;
};

// One pass that skips negative and non-finite entries and keeps the sum in double before taking
// the mean.
PingStatistics pingStatistics(const std::vector<float>& history) {
  PingStatistics stats;
  double sum = 0.0;
  for (float value : history) {
    // The negated comparison also rejects NaN, which fails every comparison.
    if (!(value >= 0.0f) || !std::isfinite(value)) continue;
    stats.minimum = std::min(stats.minimum, value);
    stats.maximum = std::max(stats.maximum, value);
    sum += value;
    ++stats.count;
  }
  stats.average = stats.count > 0 ? static_cast<float>(sum / stats.count) : 0.0f;
  return stats;
}

// Draws a small filled box with the history as a line across it, the first entry at the left edge
// and the last at the right.
void drawSparkline(ImDrawList* drawList, ImVec2 b0, ImVec2 b1, const std::vector<float>& history, float maximum,
                   bool dark) {
  drawList->AddRectFilled(b0, b1, dark ? rgba(0.006f, 0.018f, 0.038f, 0.76f) : rgba(0.84f, 0.94f, 1.0f, 0.72f), 6.0f);
  drawList->AddRect(b0, b1, withAlpha(kCyan, 0.22f), 6.0f, 0, 1.0f);
  // The top is 15 % above the largest ping but never under 30: a maximum of 40 gives 46, so a 23
  // ms sample sits at half height, while a maximum of 10 still gives 30.
  const float top = std::max(30.0f, 1.15f * maximum);
  const size_t n = history.size();
  bool havePrevious = false;
  ImVec2 previous;
  for (size_t j = 0; j < n; ++j) {
    const float value = history[j];
    if (!(value >= 0.0f) || !std::isfinite(value)) {
      // An invalid sample breaks the line: the next valid one starts a new segment instead of
      // joining across the gap.
      havePrevious = false;
      continue;
    }
    // Samples are spread evenly: with 5 entries, entry 2 lands at t = 0.5, the middle, and a lone
    // entry sits at the right edge instead of dividing by zero.
    const float t = n == 1 ? 1.0f : static_cast<float>(j) / static_cast<float>(n - 1);
    const ImVec2 point(b0.x + (b1.x - b0.x) * t, b1.y - (b1.y - b0.y) * std::clamp(value / top, 0.0f, 1.0f));
    if (havePrevious) {
      drawList->AddLine(previous, point, withAlpha(kCyan, 0.18f), 5.0f);
      drawList->AddLine(previous, point, kCyan, 1.5f);
    }
    previous = point;
    havePrevious = true;
  }
  // The dot marks the last entry, and only when that entry is itself valid.
  if (n > 0 && havePrevious && history.back() >= 0.0f && std::isfinite(history.back())) {
    radialGlow(drawList, previous, 8.0f, withAlpha(kCyan, 0.42f), 3);
    drawList->AddCircleFilled(previous, 2.3f, kCyan);
  }
}

// %llu expects exactly unsigned long long, which uint64_t need not be, so counters are cast before
// formatting.
unsigned long long ull(uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

void Editor::drawNetworkPanel() {
  ImGui::TextUnformatted("LIVE NETWORK MONITOR");
  ImGui::Separator();
  drawPingSection();
  ImGui::Spacing();
  ImGui::Separator();
  drawDriverSection();
  ImGui::Spacing();
  ImGui::Separator();
  drawInterfaceSection();
}

// The target field and its buttons, the ping card and the ping graph.
void Editor::drawPingSection() {
  const MonitorReadings& readings = monitor.readings();
  const bool dark = view.darkTheme;
  ImGui::TextDisabled("PING TARGET / DNS");
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (ImGui::InputText("##PingTarget", view.targetInput, sizeof(view.targetInput),
                       ImGuiInputTextFlags_EnterReturnsTrue)) {
    applyTarget();
  }
  if (ImGui::Button("APPLY", ImVec2(67, 25))) applyTarget();
  for (const char* preset : {"8.8.8.8", "1.1.1.1"}) {
    ImGui::SameLine();
    if (ImGui::Button(preset, ImVec2(67, 25))) {
      // A preset replaces the field's text and is then applied like a typed target.
      copyToBuffer(view.targetInput, preset);
      applyTarget();
    }
  }

  const PingStatistics ping = pingStatistics(readings.pingHistory);
  // Reserves a full-width 78 px row, at least 1 px wide, and the card is then drawn over that
  // item's rectangle.
  ImGui::InvisibleButton("##PingStatusCard", ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), 78.0f));
  {
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImVec2 p0 = ImGui::GetItemRectMin();
    const ImVec2 p1 = ImGui::GetItemRectMax();
    const float w = p1.x - p0.x;
    const uint32_t dimmed = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const uint32_t text = ImGui::GetColorU32(ImGuiCol_Text);

    // The outer glow turns from cyan to pink while the target does not reply, and it is stronger
    // on the dark theme.
    glowFrame(drawList, p0, p1, readings.pingOnline ? kCyan : kPink, 11.0f, dark ? 0.34f : 0.16f);
    drawList->AddRectFilled(p0, p1, dark ? rgba(0.012f, 0.032f, 0.065f, 0.96f) : rgba(0.91f, 0.97f, 1.0f, 0.98f),
                            11.0f);
    drawList->AddRect(p0, p1, withAlpha(kCyan, 0.42f), 11.0f, 0, 1.0f);
    // A 4 px strip runs down the left edge, cyan at the top and fading to pink at the bottom.
    drawList->AddRectFilledMultiColor(p0, ImVec2(p0.x + 4, p1.y), kCyan, kCyan, kPink, kPink);
    runningLight(drawList, ImVec2(p0.x + 1, p0.y + 1), ImVec2(p1.x - 1, p1.y - 1), kCyan, kPink, 50.0f, 78.0f, 54.0f);

    // The icon's centre is 25 px in, at mid-height of the 78 px card; below it a dot and two arcs
    // centred on straight up (about 4.71 rad) form a signal symbol.
    const ImVec2 c(p0.x + 25, p0.y + 39);
    radialGlow(drawList, c, 20.0f, withAlpha(kCyan, 0.36f), 5);
    drawList->AddCircleFilled(ImVec2(c.x, c.y + 7), 2.2f, kCyan);
    drawList->PathArcTo(ImVec2(c.x, c.y + 8), 8.0f, 3.7f, 5.72f, 14);
    drawList->PathStroke(kCyan, 0, 1.7f);
    drawList->PathArcTo(ImVec2(c.x, c.y + 8), 14.0f, 3.7f, 5.72f, 16);
    drawList->PathStroke(withAlpha(kCyan, 0.72f), 0, 1.5f);

    drawList->AddText(ImVec2(p0.x + 48, p0.y + 10), dimmed, "PING / ICMP");
    char value[32];
    if (readings.pingOnline) {
      std::snprintf(value, sizeof(value), "%.0f ms", readings.pingMs);
      drawList->AddText(ImVec2(p0.x + 48, p0.y + 29), kCyan, value);
    } else {
      drawList->AddText(ImVec2(p0.x + 48, p0.y + 29), kAlarmRed, "N/A");
    }

    // The text column starts 145 px in, or at 46 % of the width on narrow cards: 400 px wide gives
    // 145, 200 px gives 92.
    const float sx = p0.x + std::min(145.0f, 0.46f * w);
    drawList->AddText(ImVec2(sx, p0.y + 11), readings.pingOnline ? kGreen : kAlarmRed,
                      readings.pingOnline ? "ONLINE" : "NO REPLY");
    // The resolved address when there is one, otherwise the target as typed.
    const std::string shown =
        readings.resolvedAddress.empty() ? std::string(view.targetInput) : readings.resolvedAddress;
    drawList->AddText(ImVec2(sx, p0.y + 31), text, clipText(shown, std::max(50.0f, 0.3f * w)).c_str());
    char line[96];
    if (ping.count > 0) {
      std::snprintf(line, sizeof(line), "AVG %.0f   MIN %.0f   MAX %.0f", ping.average, ping.minimum, ping.maximum);
    } else {
      std::snprintf(line, sizeof(line), "AVG --   MIN --   MAX --");
    }
    drawList->AddText(ImVec2(sx, p0.y + 53), dimmed, line);

    // The sparkline box starts at 67 % of the width but at least 112 px past the text column: at
    // 400 px it spans 268 to 390; at 200 px it would run from 204 to 190, so the width test skips
    // it.
    const ImVec2 b0(std::max(p0.x + 0.67f * w, sx + 112), p0.y + 13);
    const ImVec2 b1(p1.x - 10, p1.y - 13);
    if (b1.x - b0.x > 34.0f) drawSparkline(drawList, b0, b1, readings.pingHistory, ping.maximum, dark);
  }
  // The status message is shown only while the target does not reply.
  if (!readings.pingOnline && !readings.statusMessage.empty()) {
    ImGui::TextColored(kAlarmRedText, "%s", readings.statusMessage.c_str());
  }
  // A bottom fixed at 0 with an automatic top, so the scale gets headroom above only.
  drawGraph("##PingGraph", "PING / ms", readings.pingHistory, kPingBlue, "PING", nullptr, 0, nullptr, 0.0f, -1.0f,
            dark);
}

// The packet driver: its state, buttons, counters and the effects in force.
void Editor::drawDriverSection() {
  ImGui::TextDisabled("%s", kDriverSectionTitle);
  // One snapshot of the driver's state, so every line below describes the same moment.
  const DivertStats stats = simulation.engine().stats();
  const bool pipeline = stats.mode == EngineMode::EffectPipeline;
  // The pipeline case is tested first because it also meets the monitor condition. Running without
  // an open handle falls through to STOPPED or ERROR, chosen by whether an error is recorded.
  if (stats.running && stats.handleOpen && pipeline) {
    ImGui::TextColored(kPipelineRed, "DRIVER ACTIVE - EFFECT PIPELINE");
  } else if (stats.running && stats.handleOpen) {
    ImGui::TextColored(kMonitorGreen, "DRIVER ACTIVE - PASSIVE MONITOR");
  } else if (stats.lastError.empty()) {
    ImGui::TextDisabled("DRIVER STOPPED");
  } else {
    ImGui::TextColored(kPipelineRed, "DRIVER ERROR");
  }
  // The kernel drops nothing when its queue is full: packets pass without
  // effects, which the user must know while judging a test.
  if (stats.queueFull) ImGui::TextColored(kAlarmRedText, "QUEUE FULL - new packets pass unconditioned");
  drawDriverButtons(stats);

  // While the driver runs, what it runs with; otherwise what the next start uses.
  if (stats.running) {
    ImGui::Text("Filter: %s", filterTextOrAll(stats.filter).c_str());
    ImGui::Text("Scope: %s", scopeText(stats.scope).c_str());
  } else {
    ImGui::Text("Filter: %s (next start)", simulation.filterText().c_str());
    ImGui::Text("Scope: %s (next start)", scopeText(simulation.scope()).c_str());
  }
  ImGui::TextColored(kInboundRed, "CAPTURED IN   %llu  (%llu bytes)", ull(stats.capturedIn),
                     ull(stats.capturedInBytes));
  ImGui::Text("CAPTURED OUT  %llu  (%llu bytes)", ull(stats.capturedOut), ull(stats.capturedOutBytes));
  ImGui::Text("DELAYED       %llu", ull(stats.delayed));
  ImGui::TextColored(kInboundRed, "DROPPED       %llu", ull(stats.dropped));
  ImGui::Text("REINJECTED    %llu", ull(stats.reinjected));
  ImGui::Text("DUPLICATED    %llu", ull(stats.duplicated));
  ImGui::Text("HELD QUEUE    %llu", ull(stats.heldQueue));

  ImGui::Separator();
  ImGui::TextDisabled("WIRED EFFECTS");
  const std::array<std::string, 6> wired = wiredEffectsLines(simulation.engine().currentEffects());
  for (size_t i = 0; i < wired.size(); ++i) {
    if (i < 2) {
      ImGui::TextColored(kInboundRed, "%s", wired[i].c_str());  // the inbound half
    } else {
      ImGui::TextUnformatted(wired[i].c_str());
    }
  }
  if (!stats.lastError.empty()) ImGui::TextWrapped("%s", stats.lastError.c_str());
  ImGui::TextWrapped(
      "START SIM uses the red/black wired chains as real traffic effects. STOP SIM flushes held packets immediately.");
}

void Editor::drawDriverButtons(const DivertStats& stats) {
  // Buttons are 128 wide unless their label needs more in the font in use.
  auto buttonWidth = [](const char* label, float atLeast) {
    return std::max(atLeast, ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x);
  };
  if (stats.running) {
    const char* label = stats.mode == EngineMode::EffectPipeline ? "STOP + FLUSH" : "STOP DRIVER";
    if (ImGui::Button(label, ImVec2(buttonWidth(label, 128), 27))) {
      // An active simulation is stopped through stopSimulation; otherwise the engine is stopped
      // directly, the ping timeout goes back to its default and the stop is logged.
      if (simulation.active()) {
        stopSimulation();
      } else {
        simulation.engine().stop();
        monitor.setPingTimeout(kDefaultPingTimeoutMs);
        // Stats are read again after stop so the log reports its outcome: no failed flush gives
        // the short sentence, any other count gives the held-packets summary.
        const DivertStats stopped = simulation.engine().stats();
        addLog(
            std::string(kDriverStopped) + " " +
            (stopped.flushFailed == 0 ? std::string("Any held packets were flushed.") : heldPacketsSummary(stopped)));
      }
    }
  } else if (ImGui::Button("START MONITOR", ImVec2(buttonWidth("START MONITOR", 128), 27))) {
    if (simulation.startMonitor()) {
      addLog(kPassiveMonitorStarted + simulation.filterText());
    } else {
      addLog(kPassiveMonitorFailed + simulation.engine().stats().lastError);
    }
  }
  // The second button takes the rest of the row, or a row of its own when
  // the rest is too narrow for its label.
  ImGui::SameLine();
  // With a floor of 0 the test is the label's own width plus padding, and NewLine undoes the
  // SameLine above.
  if (ImGui::GetContentRegionAvail().x < buttonWidth("RESET DRIVER STATS", 0)) ImGui::NewLine();
  if (ImGui::Button("RESET DRIVER STATS", ImVec2(-FLT_MIN, 27))) simulation.resetDriverStats();
}

// The machine's interface counters and their graphs.
void Editor::drawInterfaceSection() {
  const MonitorReadings& readings = monitor.readings();
  ImGui::TextDisabled("%s", kInterfaceSectionTitle);
  // The routed devices' side first: its IN is what they send.
  const ChosenInterfaceReadings& chosen = readings.chosen;
  // A chosen name that is not found gets a warning line; an empty name shows nothing here.
  if (!chosen.name.empty() && chosen.found) {
    ImGui::TextColored(kInboundRed, "%s IN   %llu   %.0f/s", chosen.name.c_str(), ull(chosen.totalIn), chosen.rateIn);
    ImGui::Text("%s OUT  %llu   %.0f/s", chosen.name.c_str(), ull(chosen.totalOut), chosen.rateOut);
  } else if (!chosen.name.empty()) {
    ImGui::TextColored(kAlarmRedText, "%s: no such interface", chosen.name.c_str());
  }
  ImGui::TextColored(kInboundRed, "IN   %llu   %.0f/s", ull(readings.totalIn), readings.rateIn);
  ImGui::Text("OUT  %llu   %.0f/s", ull(readings.totalOut), readings.rateOut);
  ImGui::Text("TOTAL %llu", ull(readings.totalIn + readings.totalOut));

  // Like the ping graph, both graphs have a bottom fixed at 0 and an automatic top.
  drawGraph("##PacketRateGraph", "PACKETS / SECOND", readings.inRateHistory, kGraphRed, "IN", &readings.outRateHistory,
            kGraphBlack, "OUT", 0.0f, -1.0f, view.darkTheme);
  drawGraph("##PacketTotalGraph", "TOTAL PACKETS", readings.inTotalHistory, kGraphRed, "IN", &readings.outTotalHistory,
            kGraphBlack, "OUT", 0.0f, -1.0f, view.darkTheme);

  // Resets the interface statistics shown above; the driver's counters have their own reset
  // button.
  if (ImGui::Button("RESET STATS", ImVec2(-FLT_MIN, 27))) monitor.resetStatistics();
  ImGui::TextWrapped(
      "Red = incoming, black = outgoing, blue = ping. Interface totals start when Rivulo opens or when you reset "
      "them.");
  // Wrapped like the line above: the panel is narrower than the sentence.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled("%s", kInterfacesCountedNote);
  if (!chosen.name.empty())
    ImGui::TextDisabled("%s comes first: its IN is what the routed devices send.", chosen.name.c_str());
  ImGui::PopTextWrapPos();
}

}  // namespace rivulo
