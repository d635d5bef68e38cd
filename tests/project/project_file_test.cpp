/*
 * Checks that project files are written and read faithfully: a fixed worked example written byte
 * for byte and read back, every node field round-tripped, older versions, loose layouts and UTF-16
 * input accepted, and each refused file given its own message. The ProjectFile fixture gives each
 * test a fresh temporary folder, so file names may repeat across tests. Saving is checked for
 * leaving no temporary file behind, keeping the old content when it fails, writing through a link
 * to the linked file, and, when run as root, refusing a link in another user's folder.
 */
#include "project/project_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/file_path.h"
#include "graph/chain_resolution.h"
#include "tests/support/file_links.h"
#include "tests/support/graph_fixtures.h"
#include "tests/support/temp_folder.h"

namespace rivulo {
namespace {

namespace fs = std::filesystem;
using test::readFile;

// The exact text workedExample() must produce when saved with the dark theme on; the write test
// compares against it and other tests use it as a known good file.
const char* const kWorkedExample = test::kWorkedExampleProject;

// Only identity, type, name and position are set; every other field keeps its Node default, and
// expectSameNodes compares those defaults too.
Node makeNode(int32_t id, NodeType type, const std::string& name, Vec2f position) {
  Node node;
  node.id = id;
  node.type = static_cast<int32_t>(type);
  node.name = name;
  node.position = position;
  return node;
}

// PC to Latency to Router over two outbound wires, with 150 ms on the latency node; the next ids
// are one past the largest in use, 3 + 1 = 4 for nodes and 2 + 1 = 3 for wires.
GraphContents workedExample() {
  GraphContents graph;
  graph.nodes = {makeNode(1, NodeType::PC, "PC 1", {40, 60}), makeNode(2, NodeType::Latency, "Latency 2", {220, 60}),
                 makeNode(3, NodeType::Router, "Router 3", {400, 60})};
  graph.nodes[1].delayMs = 150;
  graph.connections = {{1, 1, 2, WireDirection::Outbound}, {2, 2, 3, WireDirection::Outbound}};
  graph.nextNodeId = 4;
  graph.nextConnectionId = 3;
  graph.snapToGrid = true;
  return graph;
}

// Each test gets its own TempFolder, so the same file name can be written again in a later test.
class ProjectFile : public ::testing::Test {
 protected:
  // Reads a file that must load.
  GraphContents load(const std::string& path) {
    // EXPECT rather than ASSERT, so a failed load is reported with its error and the caller's own
    // checks still run on the empty graph.
    ProjectLoad loaded = readProjectFile(path);
    EXPECT_TRUE(loaded.ok) << loaded.error;
    return loaded.graph;
  }
  test::TempFolder folder;
};

// Sizes are asserted first so the loop never indexes past the shorter vector; floats are compared
// within a few ULPs, so a value that lost digits in the text must be matched by adjusting the
// expected node.
void expectSameNodes(const std::vector<Node>& actual, const std::vector<Node>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    const Node& a = actual[i];
    const Node& e = expected[i];
    // Puts the node's name into any failure message from this iteration.
    SCOPED_TRACE(e.name);
    EXPECT_EQ(a.id, e.id);
    EXPECT_EQ(a.type, e.type);
    EXPECT_EQ(a.name, e.name);
    EXPECT_FLOAT_EQ(a.position.x, e.position.x);
    EXPECT_FLOAT_EQ(a.position.y, e.position.y);
    EXPECT_FLOAT_EQ(a.delayMs, e.delayMs);
    EXPECT_FLOAT_EQ(a.jitterMs, e.jitterMs);
    EXPECT_FLOAT_EQ(a.dropPercent, e.dropPercent);
    EXPECT_FLOAT_EQ(a.limitKBps, e.limitKBps);
    EXPECT_FLOAT_EQ(a.holdMs, e.holdMs);
    EXPECT_FLOAT_EQ(a.burstMs, e.burstMs);
    EXPECT_FLOAT_EQ(a.duplicatePercent, e.duplicatePercent);
    EXPECT_EQ(a.dropEveryNth, e.dropEveryNth);
    EXPECT_EQ(a.enabled, e.enabled);
  }
}

TEST_F(ProjectFile, WritesTheWorkedExampleByteForByte) {
  // The parent folders sub/dir do not exist yet, so the save must create them.
  const std::string path = folder.file("sub/dir/example.lwv");  // missing folders are made
  const ProjectSave saved = writeProjectFile(path, workedExample(), true);
  EXPECT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(readFile(path), kWorkedExample);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "sub/dir"), fs::directory_iterator()), 1);
}

TEST_F(ProjectFile, ReadsTheWorkedExample) {
  const std::string path = folder.write("example.lwv", kWorkedExample);
  const ProjectLoad loaded = readProjectFile(path);
  ASSERT_TRUE(loaded.ok) << loaded.error;
  const GraphContents expected = workedExample();
  expectSameNodes(loaded.graph.nodes, expected.nodes);
  ASSERT_EQ(loaded.graph.connections.size(), 2u);
  EXPECT_EQ(loaded.graph.connections[1].fromId, 2);
  EXPECT_EQ(loaded.graph.connections[1].toId, 3);
  EXPECT_TRUE(loaded.graph.snapToGrid);
  // The theme comes from the second value of the VIEW record, so a file that has it yields a
  // definite true or false.
  EXPECT_EQ(loaded.darkTheme, std::optional<bool>(true));
  // Next ids are rebuilt from the largest ids read plus one: node 3 gives 4 and wire 2 gives 3.
  EXPECT_EQ(loaded.graph.nextNodeId, 4);
  EXPECT_EQ(loaded.graph.nextConnectionId, 3);
}

TEST_F(ProjectFile, RoundTripsEveryField) {
  GraphContents graph;
  // Quotes, backslashes and multi-byte UTF-8 in one name test escaping and pass-through together.
  Node note =
      makeNode(1, NodeType::Note, "say \"hi\" to C:\\path\\ \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", {123.4567f, 0.1f});
  note.enabled = false;
  Node throttle = makeNode(2, NodeType::Throttle, "", {0, 0});
  throttle.limitKBps = 1000000.0f;
  throttle.delayMs = 0.00001f;
  throttle.jitterMs = -2.5f;
  throttle.dropPercent = 99.99f;
  throttle.holdMs = 1e-4f;
  throttle.burstMs = 7;
  throttle.duplicatePercent = 33.3333f;
  throttle.dropEveryNth = -4;
  graph.nodes = {note, throttle};
  graph.connections = {{1, 2, 1, WireDirection::Inbound}};
  const std::string path = folder.file("all.lwv");
  ASSERT_TRUE(writeProjectFile(path, graph, false).ok);

  const std::string text = readFile(path);
  // Quotes and backslashes in the name are escaped with a backslash, multi-byte UTF-8 is written
  // unchanged, and 123.4567 is cut to six significant digits as 123.457.
  EXPECT_NE(text.find("NODE 1 20 \"say \\\"hi\\\" to C:\\\\path\\\\ \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\" 123.457 0.1 "),
            std::string::npos)
      << text;
  // After id, type, name, x and y come delay, jitter, drop, limit, hold, burst, duplicate,
  // every-nth and enabled; small and large floats print in exponent form, 0.00001 as 1e-05 and
  // 1000000 as 1e+06, and the empty name as two quotes.
  EXPECT_NE(text.find("NODE 2 8 \"\" 0 0 1e-05 -2.5 99.99 1e+06 0.0001 7 33.3333 -4 1\n"), std::string::npos) << text;
  // VIEW holds snap to grid then dark theme; saving with dark off and snapping left at false gives
  // 0 0.
  EXPECT_NE(text.find("VIEW 0 0\n"), std::string::npos);
  // WIRE holds id, from, to and direction; the wire from node 2 to node 1 is inbound, written as
  // 1.
  EXPECT_NE(text.find("WIRE 1 2 1 1\n"), std::string::npos);

  const ProjectLoad loaded = readProjectFile(path);
  ASSERT_TRUE(loaded.ok) << loaded.error;
  std::vector<Node> expected = graph.nodes;
  // Only x loses digits in the text, so the expected node takes the value that comes back.
  expected[0].position.x = 123.457f;  // six significant digits
  expectSameNodes(loaded.graph.nodes, expected);
  EXPECT_EQ(loaded.darkTheme, std::optional<bool>(false));
  ASSERT_EQ(loaded.graph.connections.size(), 1u);
  EXPECT_EQ(loaded.graph.connections[0].direction, WireDirection::Inbound);
}

// Infinity and NaN in a node must still produce a file that loads and behaves as the graph did
// before saving.
TEST_F(ProjectFile, AValueTypedBeyondTheFloatRangeStillSavesAReadableFile) {
  // Typing 1e39 into a drag field leaves infinity in the node.
  GraphContents graph;
  graph.nodes = {makeNode(1, NodeType::PC, "PC 1", {0, 0}), makeNode(2, NodeType::Latency, "Latency 2", {0, 0}),
                 makeNode(3, NodeType::Router, "Router 3", {0, 0})};
  graph.connections = {{1, 1, 2, WireDirection::Outbound}, {2, 2, 3, WireDirection::Outbound}};
  Node& latency = graph.nodes[1];
  latency.delayMs = std::numeric_limits<float>::infinity();
  latency.jitterMs = -std::numeric_limits<float>::infinity();
  latency.limitKBps = std::numeric_limits<float>::quiet_NaN();
  // Effects are resolved before saving so the reloaded graph can be held to the same result.
  const ActiveEffects before = resolveChains(graph.nodes, graph.connections);
  const std::string path = folder.file("huge.lwv");
  ASSERT_TRUE(writeProjectFile(path, graph, true).ok);
  // Infinite delay and jitter are written as the largest float and its negative, and the NaN limit
  // as 0; the 10 between them is the drop percent, never set here.
  EXPECT_NE(readFile(path).find("NODE 2 5 \"Latency 2\" 0 0 3.40282e+38 -3.40282e+38 10 0 "), std::string::npos)
      << readFile(path);

  const GraphContents loaded = load(path);
  EXPECT_EQ(resolveChains(loaded.nodes, loaded.connections), before);
  // Even from an infinite delay the resolved outbound latency is 30000 ms.
  EXPECT_EQ(before.outbound.latencyMs, 30000u);
}

TEST_F(ProjectFile, AcceptedVariants) {
  struct Case {
    const char* what;
    std::string text;
    size_t nodes;
    bool snap;
    std::optional<bool> dark;  // nothing: the file leaves the theme as it is
    int32_t nextNode, nextWire;
  };
  // With ids 4, 9 and 2 the next node id is 9 + 1 = 10 and wire 7 gives 8; negative ids leave both
  // at 1, and id 2147483647 leaves the next node id at 2147483647 instead of overflowing. Record
  // names are case-sensitive while the header word is not: lower-case node is skipped as unknown,
  // and an unknown record is skipped to the end of its line, even with an open quote or a record
  // name on it.
  const Case cases[] = {
      {"header only", "LINKWEAVE 3\n", 0, false, std::nullopt, 1, 1},
      {"lower-case magic, blank first line, CRLF", "\r\nlinkweave 3\r\nVIEW 1 1\r\n", 0, true, true, 1, 1},
      {"mixed-case magic, record across lines, tabs", "LinkWeave\t3 NODE 4 1\n\"A\"\n1 2 3 4 5 6 7 8 9 10 1", 1, false,
       std::nullopt, 5, 1},
      {"ids 4, 9, 2",
       "LINKWEAVE 3\nNODE 4 1 a 0 0 0 0 0 0 0 0 0 0 1\nNODE 9 1 b 0 0 0 0 0 0 0 0 0 0 1\n"
       "NODE 2 1 c 0 0 0 0 0 0 0 0 0 0 1\nWIRE 7 4 9 1\n",
       3, false, std::nullopt, 10, 8},
      {"negative id only", "LINKWEAVE 3\nNODE -3 1 a 0 0 0 0 0 0 0 0 0 0 1\nWIRE -2 -3 -3 0\n", 1, false, std::nullopt,
       1, 1},
      {"unknown records ignored", "LINKWEAVE 3\nCOMMENT NODE 1 1 \"x\nVIEW 1 0\nnode 5 5\n", 0, true, false, 1, 1},
      {"later VIEW wins", "LINKWEAVE 3\nVIEW 1 1\nVIEW 0 1\n", 0, false, true, 1, 1},
      {"version 2: VIEW keeps the theme, its second value is a skipped record",
       "LINKWEAVE 2\nVIEW 1 1 NODE 1 1 skipped 0 0 0 0 0 0 0 0 0 0 1\n", 0, true, std::nullopt, 1, 1},
      {"top of the id range", "LINKWEAVE 3\nNODE 2147483647 1 a 0 0 0 0 0 0 0 0 0 0 1\n", 1, false, std::nullopt,
       2147483647, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case writes the same file name, replacing the previous case's content.
    const ProjectLoad loaded = readProjectFile(folder.write("variant.lwv", c.text));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.graph.nodes.size(), c.nodes);
    EXPECT_EQ(loaded.graph.snapToGrid, c.snap);
    EXPECT_EQ(loaded.darkTheme, c.dark);
    EXPECT_EQ(loaded.graph.nextNodeId, c.nextNode);
    EXPECT_EQ(loaded.graph.nextConnectionId, c.nextWire);
  }
}

TEST_F(ProjectFile, ReadsVersionOneAndTwoRecords) {
  // A version 1 VIEW has one value, snapping, and a version 1 NODE has x, y, delay, jitter, drop,
  // limit and enabled; the fields it lacks come out as checked below.
  const std::string v1 = "LINKWEAVE 1\nVIEW 1\nNODE 1 5 \"Latency 1\" 10 20 200 15 30 500 0\nWIRE 1 1 1 1\n";
  GraphContents graph = load(folder.write("v1.lwv", v1));
  ASSERT_EQ(graph.nodes.size(), 1u);
  const Node& node = graph.nodes[0];
  EXPECT_EQ(node.delayMs, 200.0f);
  EXPECT_EQ(node.jitterMs, 15.0f);
  EXPECT_EQ(node.dropPercent, 30.0f);
  EXPECT_EQ(node.limitKBps, 500.0f);
  EXPECT_FALSE(node.enabled);
  EXPECT_EQ(node.holdMs, 5000.0f);
  EXPECT_EQ(node.burstMs, 250.0f);
  EXPECT_EQ(node.duplicatePercent, 5.0f);
  EXPECT_EQ(node.dropEveryNth, 10);
  EXPECT_EQ(node.size.x, 110.0f);
  EXPECT_TRUE(graph.snapToGrid);

  // A version 2 NODE already has all eleven values after the name, here x 1 through enabled 7.
  const std::string v2 = "LINKWEAVE 2\nVIEW 0\nNODE 3 12 n 1 2 3 4 5 6 7 8 9 -10 7\n";
  graph = load(folder.write("v2.lwv", v2));
  ASSERT_EQ(graph.nodes.size(), 1u);
  EXPECT_EQ(graph.nodes[0].holdMs, 7.0f);
  EXPECT_EQ(graph.nodes[0].dropEveryNth, -10);
  EXPECT_TRUE(graph.nodes[0].enabled);  // any non-zero value
  EXPECT_FALSE(graph.snapToGrid);

  // Whatever was read, the next save is version 3.
  ASSERT_TRUE(writeProjectFile(folder.file("v2.lwv"), graph, true).ok);
  // The save upgrades to version 3: VIEW gains the theme value 1, the bare name gets quotes, and
  // enabled 7 is written as 1.
  EXPECT_EQ(readFile(folder.file("v2.lwv")), "LINKWEAVE 3\nVIEW 0 1\nNODE 3 12 \"n\" 1 2 3 4 5 6 7 8 9 -10 1\n");
}

// Each code unit is split into its high and low byte in the chosen order after the matching
// byte-order mark; a character beyond 16 bits is already two units in the u16string.
std::string utf16(std::u16string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// Paths travel as UTF-8 text: a folder and a file named in any script are
// found, written and read again, with either separator on Windows.
TEST_F(ProjectFile, PathsInAnyScript) {
  const std::string folderName = "Caf\xC3\xA9 \xE2\x9C\x93";  // é and a check mark
  // The folder is created through pathFromUtf8 so its name reaches the file system as the same
  // characters the UTF-8 path below uses.
  fs::create_directories(folder.path() / pathFromUtf8(folderName));
  std::vector<std::string> paths = {utf8FromPath(folder.path()) + "/" + folderName + "/plan \xF0\x9F\x98\x80.lwv"};
#ifdef _WIN32
  // The same folder reached with backslashes must be found too.
  paths.push_back(utf8FromPath(folder.path()) + "\\" + folderName + "\\other \xE6\x97\xA5.lwv");
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(writeProjectFile(path, workedExample(), true).ok);
    EXPECT_TRUE(fs::is_regular_file(pathFromUtf8(path)));
    const ProjectLoad loaded = readProjectFile(path);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.graph.nodes.size(), workedExample().nodes.size());
  }
}

TEST_F(ProjectFile, ByteOrderMarksAndUtf16) {
  const std::string name = "Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80";  // é, a check mark, an emoji
  const std::u16string name16 = u"Caf\u00e9 \u2713 \U0001F600";
  const std::string plain = "LINKWEAVE 3\nNODE 1 20 \"" + name + "\" 0 0 0 0 0 0 0 0 0 0 1\n";
  // The UTF-16 copy also uses CRLF line ends, which must read the same as LF.
  const std::u16string plain16 = u"LINKWEAVE 3\r\nNODE 1 20 \"" + name16 + u"\" 0 0 0 0 0 0 0 0 0 0 1\r\n";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"UTF-8", plain},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + plain},
      {"UTF-16 LE", utf16(plain16, false)},
      {"UTF-16 BE", utf16(plain16, true)},
      {"UTF-16 LE with a stray last byte", utf16(plain16, false) + "\x41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.write("enc.lwv", c.bytes);
    const GraphContents graph = load(path);
    ASSERT_EQ(graph.nodes.size(), 1u);
    EXPECT_EQ(graph.nodes[0].name, name);
    ASSERT_TRUE(writeProjectFile(path, graph, true).ok);  // written back as UTF-8 without a mark
    // The first 12 bytes are exactly the header and an LF, so no mark precedes them and CRLF input
    // is not carried over.
    EXPECT_EQ(readFile(path).substr(0, 12), "LINKWEAVE 3\n");
    EXPECT_NE(readFile(path).find("\"" + name + "\""), std::string::npos);
  }
}

TEST_F(ProjectFile, RefusedFilesSayWhy) {
  // The header quoted in a message is cut to its first 80 bytes; in splitLine 12 + 66 = 78 bytes
  // come before a four-byte character that would end at byte 82, so the cut falls at 78.
  const std::string longLine = "LINKWEAVE 9 " + std::string(100, 'x');
  // A four-byte character across the 80th byte goes whole or not at all;
  // bytes that are no UTF-8 at all still show their first 80.
  const std::string splitLine = "LINKWEAVE 9 " + std::string(66, 'x') + "\xF0\x9F\x98\x80 tail";
  const std::string binaryLine = "LINKWEAVE 9 " + std::string(100, '\x80');
  struct Case {
    const char* file;
    std::string bytes;    // written unless the file is "missing" or "folder"
    std::string message;  // after "Load failed: "; {path} and {name} are filled in
  };
  const Case cases[] = {
      {"missing", "", "could not open {path}"},
      {"folder", "", "could not open {path}"},
      {"empty.lwv", "", "project is empty: {path}"},
      {"words.lwv", "hello world", "missing RIVULO header in {path}"},
      {"bom-only.lwv", "\xFF\xFE", "missing RIVULO header in {path}"},
      {"bom-odd.lwv", "\xFE\xFF\x41", "missing RIVULO header in {path}"},
      {"v4.lwv", "LINKWEAVE 4\r\nVIEW 1 1\n", "unsupported project format: {name} (header: LINKWEAVE 4)"},
      {"v0.lwv", "LINKWEAVE 0", "unsupported project format: {name} (header: LINKWEAVE 0)"},
      {"magic.lwv", "\nOTHER 3\n", "unsupported project format: {name} (header: <empty>)"},
      {"long.lwv", longLine, "unsupported project format: {name} (header: " + longLine.substr(0, 80) + ")"},
      {"split.lwv", splitLine, "unsupported project format: {name} (header: " + splitLine.substr(0, 78) + ")"},
      {"binary.lwv", binaryLine, "unsupported project format: {name} (header: " + binaryLine.substr(0, 80) + ")"},
      {"node-short.lwv", "LINKWEAVE 3\nNODE 1 1 \"a\" 0 0 0 0 0 0 0 0 0 0\n", "damaged NODE entry in {name}"},
      {"node-word.lwv", "LINKWEAVE 3\nNODE 1 1 a 0 zero 0 0 0 0 0 0 0 0 1\n", "damaged NODE entry in {name}"},
      {"node-quote.lwv", "LINKWEAVE 3\nNODE 1 1 \"open 0 0 0 0 0 0 0 0 0 0 1\n", "damaged NODE entry in {name}"},
      {"node-huge.lwv", "LINKWEAVE 3\nNODE 99999999999 1 a 0 0 0 0 0 0 0 0 0 0 1\n", "damaged NODE entry in {name}"},
      {"node-float.lwv", "LINKWEAVE 3\nNODE 1 1 a 1e39 0 0 0 0 0 0 0 0 0 1\n", "damaged NODE entry in {name}"},
      {"type21.lwv", "LINKWEAVE 3\nNODE 1 21 a 0 0 0 0 0 0 0 0 0 0 1\n", "unknown node type 21 in {name}"},
      {"type-1.lwv", "LINKWEAVE 3\nNODE 1 -1 a 0 0 0 0 0 0 0 0 0 0 1\n", "unknown node type -1 in {name}"},
      {"view.lwv", "LINKWEAVE 3\nVIEW x\n", "damaged VIEW entry in {name}"},
      {"view3.lwv", "LINKWEAVE 3\nVIEW 1", "damaged VIEW entry in {name}"},
      {"wire.lwv", "LINKWEAVE 3\nWIRE 1 1 2\n", "damaged WIRE entry in {name}"},
      {"dir2.lwv", "LINKWEAVE 3\nWIRE 1 1 2 2\n", "invalid wire direction in {name}"},
      {"dir-1.lwv", "LINKWEAVE 3\nWIRE 1 1 2 -1\n", "invalid wire direction in {name}"},
      {"late.lwv", std::string(kWorkedExample) + "NODE 4 1 a 0 0\n", "damaged NODE entry in {name}"},
  };

  fs::create_directory(folder.path() / "folder");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = folder.file(c.file);
    // missing is never created, and folder is the directory made above, so both fail at opening.
    if (c.file != std::string("missing") && c.file != std::string("folder")) folder.write(c.file, c.bytes);
    std::string expected = "Load failed: " + c.message;
    // {path} becomes the full path and {name} just the file name, the two forms the messages use.
    if (size_t at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path);
    if (size_t at = expected.find("{name}"); at != std::string::npos) expected.replace(at, 6, c.file);
    // The bom-only case shows that a file holding only a mark counts as having no header, not as
    // empty; the v4 case shows a CR is not part of the quoted header.
    const ProjectLoad loaded = readProjectFile(path);
    EXPECT_FALSE(loaded.ok);
    // node-short lacks its last value, node-huge has an id beyond 32 bits, and node-float has
    // 1e39, which reading refuses although saving clamps infinity; late.lwv shows a damaged record
    // after good ones still fails the whole load.
    EXPECT_EQ(loaded.error, expected);
    // A refused file yields no nodes even when records before the fault parsed.
    EXPECT_TRUE(loaded.graph.nodes.empty());
  }
}

TEST_F(ProjectFile, AFailedSaveKeepsTheOldFile) {
  const std::string good = folder.write("good.lwv", kWorkedExample);
  fs::create_directory(folder.path() / "target-is-folder.lwv");
  folder.write("plain-file", "not a folder");
  GraphContents graph;
  graph.nodes = {makeNode(1, NodeType::Cloud, "Cloud 1", {0, 0})};

  struct Case {
    const char* what;
    std::string path;
    std::string messageStart;
  };
  // A target that is a folder, a parent that is a plain file, and a path ending in a slash with no
  // file name.
  std::vector<Case> cases = {
      {"target is a folder", folder.file("target-is-folder.lwv"), "Save failed: "},
      {"parent is a file", folder.file("plain-file/x.lwv"), "Save failed: "},
      {"no file name", folder.file("sub/"), "Save failed: could not open " + folder.file("sub/")},
  };
#ifdef _WIN32
  // A folder's read-only attribute does not keep files from being made in it.
  const bool permissionCases = false;
#else
  // Root is not stopped by permission bits, so the read-only cases run only for other users.
  const bool permissionCases = geteuid() != 0;
#endif
  if (permissionCases) {
    fs::create_directory(folder.path() / "locked");
    folder.write("locked/old.lwv", kWorkedExample);
    // Read and execute but no write on the folder, so nothing new can be made in it.
    fs::permissions(folder.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({"read-only folder", folder.file("locked/old.lwv"),
                     "Save failed: could not open " + folder.file("locked/old.lwv")});
    folder.write("read-only.lwv", kWorkedExample);
    fs::permissions(folder.path() / "read-only.lwv", fs::perms::owner_read);
    cases.push_back({"read-only file", folder.file("read-only.lwv"),
                     "Save failed: could not open " + folder.file("read-only.lwv")});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProjectSave saved = writeProjectFile(c.path, graph, true);
    EXPECT_FALSE(saved.ok);
    // rfind at position 0 is a prefix test: the message must start with the expected text.
    EXPECT_EQ(saved.error.rfind(c.messageStart, 0), 0u) << saved.error;
    // The message must go on past the prefix to say what failed.
    EXPECT_GT(saved.error.size(), std::string("Save failed: ").size());
  }
  // The failed save left the folder target empty and untouched.
  EXPECT_TRUE(fs::is_directory(folder.path() / "target-is-folder.lwv"));
  EXPECT_TRUE(fs::is_empty(folder.path() / "target-is-folder.lwv"));
  EXPECT_EQ(readFile(folder.file("plain-file")), "not a folder");
  if (permissionCases) {
    EXPECT_EQ(readFile(folder.file("locked/old.lwv")), kWorkedExample);
    // Write permission is restored so the listing and the cleanup can proceed.
    fs::permissions(folder.path() / "locked", fs::perms::owner_all);
    // Only old.lwv is in the locked folder, so the failed save left no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "locked"), fs::directory_iterator()), 1);
    fs::remove_all(folder.path() / "locked");
    EXPECT_EQ(readFile(folder.file("read-only.lwv")), kWorkedExample);
    fs::remove(folder.path() / "read-only.lwv");
  } else {
    std::cout << "[ INFO ] running as root or on Windows: the read-only cases are left out\n";
  }

  // A good save replaces the old content and leaves only the project behind.
  EXPECT_TRUE(writeProjectFile(good, graph, true).ok);
  EXPECT_NE(readFile(good).find("\"Cloud 1\""), std::string::npos);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // The locked and read-only entries were removed above, so both kinds of run expect the same
  // three names and no leftover temporary file.
  EXPECT_EQ(names, (std::vector<std::string>{"good.lwv", "plain-file", "target-is-folder.lwv"}));
}

TEST_F(ProjectFile, SavingThroughALinkRewritesTheLinkedFile) {
  fs::create_directory(folder.path() / "real");
  const std::string real = folder.write("real/p.lwv", kWorkedExample);
  // Skipped where the system does not allow making a link.
  if (!test::makeSymlink(real, folder.path() / "link.lwv")) GTEST_SKIP() << test::kNoLinksHere;
  GraphContents graph;
  graph.nodes = {makeNode(1, NodeType::Phone, "Phone 1", {0, 0})};
  EXPECT_TRUE(writeProjectFile(folder.file("link.lwv"), graph, true).ok);
  // The link itself is kept, not replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(folder.path() / "link.lwv"));
  EXPECT_NE(readFile(real).find("\"Phone 1\""), std::string::npos);
  // Only the linked file is in its folder, so no temporary file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "real"), fs::directory_iterator()), 1);
}

#ifndef _WIN32
// Run as root, a link another user could have planted is never followed.
TEST_F(ProjectFile, APrivilegedSaveFollowsNoLinkInAnotherUsersFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "only a privileged run refuses links it could follow";
  const std::string victim = folder.write("victim", "precious");
  fs::create_directory(folder.path() / "theirs");
  fs::create_symlink(victim, folder.path() / "theirs/plan.lwv");
  // The folder holding the link is handed to another user id, which the save must notice.
  ASSERT_EQ(::chown((folder.path() / "theirs").c_str(), 65534, 65534), 0);
  const ProjectSave saved = writeProjectFile(folder.file("theirs/plan.lwv"), workedExample(), true);
  EXPECT_FALSE(saved.ok);
  // The message names both the link and the folder that belongs to another user.
  EXPECT_EQ(saved.error, "Save failed: not following the link " + folder.file("theirs/plan.lwv") + ": " +
                             folder.file("theirs") + " belongs to another user");
  // The file the link points at keeps its old content.
  EXPECT_EQ(readFile(victim), "precious");
}
#endif

}  // namespace
}  // namespace rivulo
