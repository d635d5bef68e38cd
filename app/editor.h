#pragma once
// The Editor owns the running application: the event log, the graph being
// edited, the projects folder, the network monitor and the simulation, and
// the state of the views that draw them. It is constructed once, after the
// GUI context, and destroyed before it; its destructor never calls the GUI
// library. The components know nothing of each other; the few commands that
// cross them (start, stop and sync of the simulation, load, save, clear)
// live here.
#include <cstdint>
#include <string>
#include <vector>

#include "app/editor_services.h"
#include "app/editor_view.h"
#include "core/event_log.h"
#include "graph/graph_document.h"
#include "monitor/network_monitor.h"
#include "project/projects_folder.h"
#include "simulation/simulation.h"

struct ImDrawList;
struct ImVec2;

namespace rivulo {

struct WireCurve;
struct LaneInfo;

class Editor {
 public:
  explicit Editor(EditorServices services = {});
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // --- Frame ---
  void drawFrame();
  bool quitRequested() const { return quitRequested_; }
  // The window is asked to close (its close button, the window manager):
  // the frame loop ends after this frame, or, while the design has unsaved
  // changes, the window asks first whether to save them.
  void requestClose();

  void addLog(const std::string& text) { eventLog.addLog(text); }
  void applyStyle();

  // --- Commands that cross components ---
  bool startSimulation();
  void stopSimulation();
  void toggleSimulation();
  // The graph as it is now, handed to the running engine, and the ping
  // timeout that lets echoes through its delays.
  void syncEffects();
  ActiveEffects resolveEffects() const;
  // True when the design was written.
  bool saveProject(const std::string& path);
  // The user's loads are one undo step each; the design opened at start-up
  // begins the history.
  enum class LoadAs { UndoStep, FreshHistory };
  bool loadProject(const std::string& path, LoadAs as = LoadAs::UndoStep);
  void clearCanvas();
  void openAutoloadProject();
  void renameSelectedProject(const std::string& newName);
  // Refreshes the projects list around the open project.
  void refreshProjectList(bool force) { projects.refresh(force, projectPath()); }
  // The open project's file: where Ctrl+S saves.
  const std::string& projectPath() const { return graph.filePath(); }
  // "APPLY" of the NETWORK tab: the typed target, or a line saying why not.
  void applyTarget();
  // Opens the Save As (true) or Open (false) dialog; the in-window chooser
  // acts on the choice when it closes, a later frame.
  void openProjectDialog(bool forSave);

  // SCOPE and FILTER: whose traffic and which packets Start conditions.
  // While LIVE they are put in force at once (held packets are sent first),
  // with one line saying so. The monitor shows the routed devices'
  // interface first.
  void chooseScope(const SimulationScope& scope);
  void chooseFilter(FilterChoice choice);

  // --- Global hotkey ---
  void pollHotkey();
  void chooseHotkey(int index);

  // --- Where the canvas draws ---
  Vec2f centerOf(const Node& node) const;
  Vec2f edgePoint(const Node& node, Vec2f toward) const;
  LaneInfo laneInfo(const Connection& wire) const;
  // The lane geometry of a wire; false when it is not drawn (an end names no
  // node, or the two cards' centres are less than 2 px apart). A frame that
  // draws every wire passes the lane offsets it worked out in one pass.
  bool wireCurve(const Connection& wire, WireCurve& curve, const float* laneOffset = nullptr) const;

  // ------------------------------------------------------------------
  // Construction order: the services, the log every component reports to,
  // the components, the views.
  EditorServices services;
  EventLog eventLog;
  GraphDocument graph;
  ProjectsFolder projects;
  NetworkMonitor monitor;
  Simulation simulation;
  EditorView view;

 private:
  void drawLayout();
  void drawRightPanel();
  void drawEventLog();

  // Top bar.
  void drawTopBar();
  void drawTopBarBackground(ImDrawList* drawList, const ImVec2& min, const ImVec2& max, float pulse);
  void handleWindowGrip();
  void drawModeButtons(ImDrawList* drawList, bool compact);
  void drawStartStop(ImDrawList* drawList, bool compact, float pulse);
  void drawThemeAndWindowButtons(ImDrawList* drawList, float barWidth, bool compact);
  void drawSettingsRow(bool compact);
  void drawFilterSelector(bool compact);
  void drawScopeSelector(bool compact);
  void drawGatewayInterfaceSelector(bool compact);
  void drawHotkeySelector(float width);

  // Canvas.
  void drawCanvas();
  void handleCanvasShortcuts();
  void acceptLibraryDrop(const ImVec2& origin);
  void drawWirePreview(ImDrawList* drawList, const ImVec2& origin);
  void drawModeBadge(ImDrawList* drawList, const ImVec2& origin);
  void drawCanvasToolbar(const ImVec2& origin, const ImVec2& canvasMax);
  // One card's mouse: select, drag, wire, menu and tooltip; true when the
  // card asks to be deleted (after every card is drawn).
  bool handleCardMouse(const Node& node);
  void drawNodeCard(ImDrawList* drawList, const Node& node);
  void drawCardFace(ImDrawList* drawList, const Node& node, const ImVec2& min, const ImVec2& max, bool selected,
                    bool hovered);
  void drawNodeIcon(ImDrawList* drawList, const Node& node, const ImVec2& centre) const;
  // Both take the lane offsets of the frame's wires (laneOffsets).
  void drawWires(ImDrawList* drawList, const std::vector<float>& laneOffsets);
  void drawWireFlow(ImDrawList* drawList, const std::vector<float>& laneOffsets);

  // Node library.
  void drawNodeLibrary();
  bool drawLibraryTile(const char* label, NodeType type, const char* description);

  // Right-hand tabs.
  void drawPropertiesPanel();
  void drawNodeParameters(Node& node);
  void drawNetworkPanel();
  void drawPingSection();
  void drawDriverSection();
  void drawDriverButtons(const DivertStats& stats);
  void drawInterfaceSection();
  void drawProjectsPanel();
  void drawProjectList();
  void drawProjectButtons();
  void drawRenamePopup();
  void drawProjectFileDialog();
  void actOnChosenProject(const std::string& path, bool forSave);
  void drawClosePrompt();

  // Module activity.
  void drawModuleActivity();
  void drawActivityBar(const char* label, bool armed, float rate, uint32_t colour);

  bool hotkeyIsDown(const HotkeyBinding& binding);
  // Reopens the LIVE pipeline with the FILTER and SCOPE chosen now and logs
  // `chosen` with the outcome; `inForce` is what ran before.
  void putChoiceInForce(const std::string& chosen, const std::string& what, const std::string& inForce,
                        bool logUnchanged);

  bool quitRequested_ = false;
};

// The GUI clock: seconds since the GUI context was created, 0 without one.
double guiTime();

// The PROJECT field: the open file's name, with " *" while the design has
// unsaved changes.
std::string projectFieldText(const std::string& path, bool unsaved);

}  // namespace rivulo
