#include "project/project_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <system_error>

#include "core/external_names.h"
#include "core/file_access.h"
#include "core/file_path.h"
#include "core/text.h"
#include "project/text_encoding.h"

namespace rivulo {

namespace fs = std::filesystem;

namespace {

constexpr size_t kHeaderPreviewLength = 80;

// The first line, for telling the user what the file claims to be.
std::string headerPreview(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kHeaderPreviewLength) {
    size_t cut = kHeaderPreviewLength;
    // Never end the message inside a UTF-8 sequence: step back to the lead
    // byte of a character the cut would split. Bytes that are no UTF-8 at
    // all (a binary file) are cut where they are, not dropped altogether.
    const auto continuation = [&line](size_t at) { return (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80; };
    size_t lead = cut;
    while (lead > 0 && cut - lead < 3 && continuation(lead)) --lead;
    if (lead < cut && (static_cast<unsigned char>(line[lead]) & 0xC0) == 0xC0) cut = lead;
    line.resize(cut);
  }
  return line.empty() ? "<empty>" : line;
}

// Byte-order marks decide the encoding; without one the text is UTF-8 or ASCII.
// Returns false when UTF-16 text could not be converted.
bool decodeProjectText(std::string& bytes) {
  const auto startsWith = [&bytes](std::string_view mark) {
    // Compared byte by byte: GCC 12 takes the inlined memcmp of a moved-into
    // short string for a read of uninitialised memory.
    if (bytes.size() < mark.size()) return false;
    for (size_t i = 0; i < mark.size(); ++i) {
      if (bytes[i] != mark[i]) return false;
    }
    return true;
  };
  if (startsWith("\xEF\xBB\xBF")) {
    bytes.erase(0, 3);
    return true;
  }
  const bool littleEndian = startsWith("\xFF\xFE");
  if (!littleEndian && !startsWith("\xFE\xFF")) return true;
  const std::u16string units = utf16UnitsFromBytes(std::string_view(bytes).substr(2), !littleEndian);
  if (units.empty()) return true;  // nothing but the mark: left for the header check to refuse
  std::string converted = utf16ToUtf8(units);
  if (converted.empty()) return false;
  bytes = std::move(converted);
  return true;
}

// The largest id read, as the next id to hand out, kept inside the id range.
int32_t nextIdAfter(int64_t largest) {
  return static_cast<int32_t>(std::min<int64_t>(largest + 1, std::numeric_limits<int32_t>::max()));
}

struct ParsedProject {
  std::vector<Node> nodes;
  std::vector<Connection> connections;
  bool snapToGrid = false;
  std::optional<bool> darkTheme;
  int64_t largestNodeId = 0;
  int64_t largestWireId = 0;
};

// Reads the records after the header. Returns the failure message, or an
// empty text when every record was read.
std::string parseRecords(std::istream& in, int version, const std::string& fileName, ParsedProject& project) {
  std::string word;
  while (in >> word) {
    if (word == "NODE") {
      Node node;
      int enabled = 0;
      in >> node.id >> node.type >> std::quoted(node.name) >> node.position.x >> node.position.y >> node.delayMs >>
          node.jitterMs >> node.dropPercent >> node.limitKBps;
      if (version >= 2) in >> node.holdMs >> node.burstMs >> node.duplicatePercent >> node.dropEveryNth;
      in >> enabled;
      if (!in) return "Load failed: damaged NODE entry in " + fileName;
      if (node.type < 0 || node.type >= kNodeTypeCount) {
        return "Load failed: unknown node type " + std::to_string(node.type) + " in " + fileName;
      }
      node.enabled = enabled != 0;
      project.largestNodeId = std::max<int64_t>(project.largestNodeId, node.id);
      project.nodes.push_back(std::move(node));
    } else if (word == "VIEW") {
      int snap = 0;
      if (!(in >> snap)) return "Load failed: damaged VIEW entry in " + fileName;
      int dark = 0;
      if (version >= 3 && !(in >> dark)) return "Load failed: damaged VIEW entry in " + fileName;
      project.snapToGrid = snap != 0;
      if (version >= 3) project.darkTheme = dark != 0;
    } else if (word == "WIRE") {
      Connection wire;
      int32_t direction = 0;
      if (!(in >> wire.id >> wire.fromId >> wire.toId >> direction)) {
        return "Load failed: damaged WIRE entry in " + fileName;
      }
      if (direction != 0 && direction != 1) return "Load failed: invalid wire direction in " + fileName;
      wire.direction = static_cast<WireDirection>(direction);
      project.largestWireId = std::max<int64_t>(project.largestWireId, wire.id);
      project.connections.push_back(wire);
    } else {
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
  }
  return {};
}

// A value the reader can take back. The properties panel's typed input is
// not range-limited, so "1e39" reaches a node as infinity; written as "inf"
// it would make the whole file unreadable. The nearest finite value (and 0
// for a NaN) resolves to the same effect settings, which bound every value.
float storableFloat(float value) {
  if (std::isnan(value)) return 0.0f;
  return std::clamp(value, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());
}

}  // namespace

std::string serialiseProject(const GraphContents& graph, bool darkTheme) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << kProjectFileMagic << ' ' << kProjectFileVersion << '\n';
  out << "VIEW " << (graph.snapToGrid ? 1 : 0) << ' ' << (darkTheme ? 1 : 0) << '\n';
  for (const Node& node : graph.nodes) {
    out << "NODE " << node.id << ' ' << node.type << ' ' << std::quoted(node.name);
    for (float value : {node.position.x, node.position.y, node.delayMs, node.jitterMs, node.dropPercent, node.limitKBps,
                        node.holdMs, node.burstMs, node.duplicatePercent}) {
      out << ' ' << storableFloat(value);
    }
    out << ' ' << node.dropEveryNth << ' ' << (node.enabled ? 1 : 0) << '\n';
  }
  for (const Connection& wire : graph.connections) {
    out << "WIRE " << wire.id << ' ' << wire.fromId << ' ' << wire.toId << ' ' << static_cast<int32_t>(wire.direction)
        << '\n';
  }
  return out.str();
}

ProjectSave writeProjectFile(const std::string& path, const GraphContents& graph, bool darkTheme) {
  const auto failed = [](const std::string& why) { return ProjectSave{false, "Save failed: " + why}; };
  try {
    fs::path target = pathFromUtf8(path);
    // A linked project is rewritten where it lives; renaming over the link
    // would replace the link and leave the file it names stale. A privileged
    // run follows no link that another user could have planted.
    if (fs::is_symlink(target)) {
      const fs::path linkFolder = target.has_parent_path() ? target.parent_path() : fs::path(".");
      if (std::string untrusted = untrustedFolderReason(linkFolder); !untrusted.empty()) {
        return failed("not following the link " + path + ": " + untrusted);
      }
      target = fs::weakly_canonical(target);
    }
    if (!target.has_filename()) return failed("could not open " + path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    // A project the user may not write stays refused, as it would be if it
    // were opened in place; appending nothing probes that without a change.
    if (fs::is_regular_file(target) && !std::ofstream(target, std::ios::out | std::ios::app).is_open()) {
      return failed("could not open " + path);
    }
    std::string error;
    if (!replaceFile(target, serialiseProject(graph, darkTheme), error)) return failed("could not open " + path);
    return ProjectSave{true, {}};
  } catch (const std::exception& error) {
    return failed(error.what());
  }
}

ProjectLoad readProjectFile(const std::string& path) {
  ProjectLoad result;
  const auto failed = [&result](const std::string& why) {
    result.error = "Load failed: " + why;
    return result;
  };
  FileRead read = readRegularFile(pathFromUtf8(path), kLargestProjectBytes);
  switch (read.status) {
    case FileReadStatus::Ok: break;
    case FileReadStatus::NotRegular: return failed("not a regular file: " + path);
    case FileReadStatus::TooLarge:
      return failed("project file is too large: " + path + " (" + std::to_string(read.size) + " bytes, at most " +
                    std::to_string(kLargestProjectBytes >> 20) + " MB)");
    case FileReadStatus::CannotOpen:
    case FileReadStatus::ReadError: return failed("could not open " + path);
  }
  // Swapped rather than move-constructed: GCC 12 warns falsely about a moved short string.
  std::string text;
  text.swap(read.bytes);
  if (text.empty()) return failed("project is empty: " + path);
  if (!decodeProjectText(text)) return failed("could not decode project text: " + path);

  std::istringstream in(text);
  in.imbue(std::locale::classic());
  std::string magic;
  int version = 0;
  if (!(in >> magic >> version)) return failed("missing RIVULO header in " + path);
  const std::string fileName = fileNameOf(path);
  if (toLowerAscii(magic) != toLowerAscii(kProjectFileMagic) || version < kOldestProjectFileVersion ||
      version > kProjectFileVersion) {
    return failed("unsupported project format: " + fileName + " (header: " + headerPreview(text) + ")");
  }

  ParsedProject project;
  const std::string failure = parseRecords(in, version, fileName, project);
  if (!failure.empty()) {
    result.error = failure;
    return result;
  }
  result.ok = true;
  result.graph.nodes = std::move(project.nodes);
  result.graph.connections = std::move(project.connections);
  result.graph.snapToGrid = project.snapToGrid;
  result.graph.nextNodeId = nextIdAfter(project.largestNodeId);
  result.graph.nextConnectionId = nextIdAfter(project.largestWireId);
  result.darkTheme = project.darkTheme;
  return result;
}

}  // namespace rivulo
