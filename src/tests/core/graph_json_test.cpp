/*
 * Saves connection graphs to JSON and loads them back, checking the exact text, the connections
 * that return and the messages for bad input. Saving asks a callback for each node's reference,
 * and loading asks another to turn that reference into a node of the new graph, so ids may change
 * on the way. The helpers save, load and edges wrap both directions for the tests. Faults in the
 * structure end a load with an error code, while faults in single connections are logged as
 * warnings and skipped.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "graph/kldx_graph.h"
#include "kldx/config/json_helpers.h"
#include "render_log_capture.h"

namespace {

using kldx::Graph;
using kldx::GraphSlot;

// Entry t - 1 belongs to node type number t: movable is type 1, so the false at index 0 keeps it
// and the other types are left out.
constexpr Graph::SkipTable kSceneSkip = {false, true, true, true, true, true, true, true};
constexpr Graph::SkipTable kSkipNone = {};

// Saves a node's id as its reference; refuses the ids listed.
struct IdSaver final : Graph::SaveNodeCallback {
  bool saveNode(rapidjson::Value& out, kldx::JsonAllocator&, Graph::NodeType, int32_t id) override {
    // A refusal drops the node from "nodes" only; connections that name the id are still written.
    if (refused.count(id)) return false;
    out.SetInt(id);
    return true;
  }
  std::set<int32_t> refused;
};

// Maps a reference k to node k + offset of the same type; references listed
// as unknown, or that are no integers, do not resolve.
struct IdLoader final : Graph::LoadNodeCallback {
  // Failure is told by leaving the key as it came in, since there is no return value; the graph
  // then warns and goes on.
  void loadNode(Graph::NodeKey& out, const rapidjson::Value& reference, Graph::NodeType type, int32_t) override {
    // IsInt has to come first, because GetInt asserts on a value of another kind.
    if (!reference.IsInt() || unknown.count(reference.GetInt())) return;
    out = {type, reference.GetInt() + offset};
  }
  int32_t offset = 0;
  std::set<int32_t> unknown;
};

// A value without text gives "", as building a std::string from a null pointer is undefined.
std::string toText(const rapidjson::Value& value) {
  KUtils::CharString text;
  EXPECT_TRUE(kldx::jsonValueToString(text, value));
  return text.ptr() ? text.ptr() : "";
}

// Uses the scene's skip table unless told otherwise. The document's own allocator backs the
// values, so they live until the text has been made.
std::string save(Graph& graph, const Graph::SkipTable& skip = kSceneSkip) {
  rapidjson::Document doc;
  IdSaver saver;
  graph.saveToJSONValue(doc, doc.GetAllocator(), saver, skip);
  return toText(doc);
}

using Edge = std::tuple<int32_t, int32_t, std::string, int32_t, int32_t, std::string, int32_t>;

// Every connection of the graph, read through the JSON form of all types.
std::set<Edge> edges(Graph& graph) {
  // A set ignores the order of connections and the numbering of slots, so two graphs compare equal
  // when they connect the same nodes through the same slot names.
  std::set<Edge> result;
  rapidjson::Document doc;
  IdSaver saver;
  graph.saveToJSONValue(doc, doc.GetAllocator(), saver, kSkipNone);
  const rapidjson::Value& saved = doc;  // const iterators: clang finds the mutable ones' comparison ambiguous
  // Turns the file's slot numbers back into names. A number of 64 or more makes at() throw instead
  // of reading past the end.
  std::vector<std::string> names(64);
  for (const auto& m : saved["slots"].GetObject()) names.at(static_cast<size_t>(m.value.GetInt())) = m.name.GetString();
  for (const auto& type : saved["connections"].GetObject()) {
    const Graph::NodeType inType = Graph::nodeTypeFromName(type.name.GetString());
    for (const auto& node : type.value.GetObject()) {
      for (const auto& group : node.value.GetObject()) {
        const auto& in = group.value["inbound"];
        // A type or slot shared by the whole group stands once beside "inbound"; otherwise each
        // entry carries its own, in the order type, id, slot. With only "out_slot" shared,
        // [1,5,4,0] reads as type 1 id 5, then type 4 id 0.
        const bool hasType = group.value.HasMember("out_type");
        const bool hasSlot = group.value.HasMember("out_slot");
        // The header has no increment because an entry takes one to three values; the body moves i
        // past each value it reads.
        for (rapidjson::SizeType i = 0; i < in.Size();) {
          const int32_t t = hasType ? group.value["out_type"].GetInt() : in[i++].GetInt();
          const int32_t id = in[i++].GetInt();
          const int32_t slot = hasSlot ? group.value["out_slot"].GetInt() : in[i++].GetInt();
          // Slot -1 means no slot name and becomes "". The last field is a constant 0, since the
          // JSON form doesn't hold the connection's flag.
          result.emplace(t, id, slot < 0 ? "" : names.at(static_cast<size_t>(slot)), inType,
                         std::stoi(node.name.GetString()), group.name.GetString(), 0);
        }
      }
    }
  }
  return result;
}

// Returns the graph's error, which tests false on success. The loader is taken by value, so a
// caller can pass a changed copy or leave it at its defaults. Text that doesn't parse fails the
// test here.
KUtils::ErrorCode load(Graph& graph, const std::string& text, IdLoader loader = {}) {
  rapidjson::Document doc;
  EXPECT_FALSE(kldx::loadRapidJSONDocFromCStr(doc, text.c_str())) << text;
  return graph.loadFromJSONValue(doc, loader);
}

TEST(GraphJson, EmptyGraphWithTheScenesSkipTable) {
  Graph graph;
  const std::string text = save(graph);
  // The type table lists movable even without nodes, as it follows the skip table and not the
  // content.
  EXPECT_EQ(text, R"({"node_types":{"movable":1},"slots":{},"nodes":{},"connections":{}})");
  EXPECT_FALSE(load(graph, text));
  EXPECT_EQ(graph.connectionCount(), 0);
}

TEST(GraphJson, ChildrenFromOneParentSlotShareTypeAndSlot) {
  Graph graph;
  graph.connect({Graph::kMovable, 5, "parent"}, {Graph::kMovable, 3, "children"}, 0);
  graph.connect({Graph::kMovable, 9, "parent"}, {Graph::kMovable, 3, "children"}, 0);
  // Slots are numbered as they are met, "parent" 0 and "children" 1. Both parents share type 1 and
  // slot 0, so "inbound" shrinks to the bare ids.
  EXPECT_EQ(save(graph),
            R"({"node_types":{"movable":1},"slots":{"parent":0,"children":1},)"
            R"("nodes":{"movable":{"3":3,"5":5,"9":9}},)"
            R"("connections":{"movable":{"3":{"children":{"out_type":1,"out_slot":0,"inbound":[5,9]}}}}})");
}

TEST(GraphJson, TwoOutSlotsGivePairs) {
  Graph graph;
  graph.connect({Graph::kMovable, 5, "a"}, {Graph::kMovable, 3, "excl"}, 0);
  graph.connect({Graph::kMovable, 5, "b"}, {Graph::kMovable, 3, "excl"}, 0);
  graph.connect({Graph::kMovable, 6, nullptr}, {Graph::kMovable, 3, "clones"}, 0);
  graph.connect({Graph::kMovable, 6, nullptr}, {Graph::kNewObjects, 0, nullptr}, 0);
  // Slots "a" and "b" differ, so "out_slot" is missing and "inbound" holds pairs of id and slot:
  // 5,0 and 5,2. "b" is 2 because "excl" took 1 in between. The "clones" source has no slot and
  // gives -1. Node 6's connection to the skipped kNewObjects type leaves no trace in
  // "connections".
  EXPECT_EQ(save(graph),
            R"({"node_types":{"movable":1},"slots":{"a":0,"excl":1,"b":2,"clones":3},)"
            R"("nodes":{"movable":{"3":3,"5":5,"6":6}},)"
            R"("connections":{"movable":{"3":{"excl":{"out_type":1,"inbound":[5,0,5,2]},)"
            R"("clones":{"out_type":1,"out_slot":-1,"inbound":[6]}}}}})");
  // With every type saved, the list node and mixed out types appear.
  Graph mixed;
  // Here the slot is shared (-1) and the types differ, so it is "out_type" that goes missing and
  // the pairs are type and id.
  mixed.connect({Graph::kMovable, 5, nullptr}, {Graph::kMovable, 3, "excl"}, 0);
  mixed.connect({Graph::kLightList, 0, nullptr}, {Graph::kMovable, 3, "excl"}, 0);
  const std::string text = save(mixed, kSkipNone);
  EXPECT_NE(text.find(R"("excl":{"out_slot":-1,"inbound":[1,5,4,0]})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("light_list":{"0":0})"), std::string::npos) << text;
}

TEST(GraphJson, ExternalAndTemporaryConnectionsAreNeverSaved) {
  Graph graph;
  // Node 3 is listed through its flag-0 connection; its "excl" slot only has
  // flag-1 connections: an empty group with the first one's values.
  graph.connect({Graph::kMovable, 3, nullptr}, {Graph::kNewObjects, 0, nullptr}, 0);
  // The last argument is the flag, and 1 keeps a connection out of the file. This one comes first
  // in the group, so its slot "src", number 0, is the "out_slot" expected below although the next
  // one has no slot.
  graph.connect({Graph::kMovable, 7, "src"}, {Graph::kMovable, 3, "excl"}, 1);
  graph.connect({Graph::kMovable, 8, nullptr}, {Graph::kMovable, 3, "excl"}, 1);
  // Node 20 ends flag-1 connections only; node 30 is temporary.
  graph.connect({Graph::kMovable, 20, nullptr}, {Graph::kLightList, 0, nullptr}, 1);
  graph.connect({Graph::kMovable, 30, nullptr}, {Graph::kTempObjects, 0, nullptr}, 0);
  // Flag 0 alone isn't enough: the source node 30 is also connected to kTempObjects, so the group
  // is written with an empty "inbound".
  graph.connect({Graph::kMovable, 30, nullptr}, {Graph::kMovable, 3, "clones"}, 0);
  const std::string text = save(graph);
  EXPECT_NE(text.find(R"("nodes":{"movable":{"3":3}})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("excl":{"out_type":1,"out_slot":0,"inbound":[]})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("clones":{"out_type":1,"out_slot":-1,"inbound":[]})"), std::string::npos) << text;

  Graph loaded;
  EXPECT_FALSE(load(loaded, text));
  // Empty groups are valid input and load without an error or a connection.
  EXPECT_EQ(loaded.connectionCount(), 0);
}

TEST(GraphJson, RefusedNodesAreUnlistedAndTheirConnectionsUnresolved) {
  Graph graph;
  graph.connect({Graph::kMovable, 5, "parent"}, {Graph::kMovable, 3, "children"}, 0);
  rapidjson::Document doc;
  IdSaver saver;
  saver.refused = {5};
  graph.saveToJSONValue(doc, doc.GetAllocator(), saver, kSceneSkip);
  EXPECT_FALSE(doc["nodes"]["movable"].HasMember("5"));
  // The group is still there although its only source, node 5, is not listed, which makes the file
  // name a node it doesn't define.
  EXPECT_TRUE(doc["connections"]["movable"]["3"].HasMember("children"));

  // The capture must exist before the load, or the warning would be missed.
  kldx_test::LogCapture log;
  Graph loaded;
  IdLoader loader;
  EXPECT_FALSE(loaded.loadFromJSONValue(doc, loader));
  EXPECT_EQ(loaded.connectionCount(), 0);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Graph load: could not find node with type 'movable' and index 5 !\n"}));
}

TEST(GraphJson, SeededRandomGraphLoadsRemapped) {
  Graph graph;
  // The seed is fixed and the standard defines the engine's sequence, so each run builds the same
  // graph.
  std::mt19937 random(62);
  const char* slots[] = {nullptr, "parent", "children", "excl", "src"};
  std::set<Edge> expected;
  // Counts distinct connections, not attempts. One that connect turns down is not added to the
  // set, which keeps it in step with the graph.
  while (expected.size() < 20) {
    const int32_t outType = random() % 3 == 0 ? Graph::kLightList : Graph::kMovable;
    const int32_t outId = outType == Graph::kMovable ? static_cast<int32_t>(random() % 8) : 0;
    const int32_t inId = static_cast<int32_t>(random() % 8);
    const char* outSlot = slots[random() % 5];
    const char* inSlot = slots[random() % 5];
    if (graph.connect({outType, outId, outSlot}, {Graph::kMovable, inId, inSlot}, 0)) {
      // The loader's offset applies to each type, so the list node 0 is expected as 100 as well.
      expected.emplace(outType, outId + 100, outSlot ? outSlot : "", Graph::kMovable, inId + 100,
                       inSlot ? inSlot : "", 0);
    }
  }
  // Nothing may be skipped here: with the scene's table the light list node would not be saved and
  // its connections would be lost.
  const std::string text = save(graph, kSkipNone);
  IdLoader loader;
  loader.offset = 100;
  Graph loaded;
  ASSERT_FALSE(load(loaded, text, loader));
  EXPECT_EQ(loaded.connectionCount(), 20);
  EXPECT_EQ(edges(loaded), expected);
  // Loading twice adds nothing.
  ASSERT_FALSE(load(loaded, text, loader));
  EXPECT_EQ(loaded.connectionCount(), 20);
}

TEST(GraphJson, ReaderErrors) {
  struct Case {
    const char* name;
    const char* json;
    const char* error;
  };
  const std::string rest = R"("nodes":{},"connections":{})";
  // Each text breaks one rule. Ids are compared as numbers, so "4" and "04" are duplicates; type
  // names are case-sensitive; and a top-level member of the wrong kind is reported as missing, as
  // with "slots":[].
  const Case cases[] = {
      {"not an object", "[]", "Graph load: missing required 'node_types' member !"},
      {"slots missing", R"({"node_types":{},"nodes":{},"connections":{}})",
       "Graph load: missing required 'slots' member !"},
      {"slots no object", R"({"node_types":{},"slots":[],"nodes":{},"connections":{}})",
       "Graph load: missing required 'slots' member !"},
      {"connections missing", R"({"node_types":{},"slots":{},"nodes":{}})",
       "Graph load: missing required 'connections' member !"},
      {"type name case", R"({"node_types":{"Movable":1},"slots":{},"nodes":{},"connections":{}})",
       "Graph load: cannot find node type 'Movable' !"},
      {"duplicate type number",
       R"({"node_types":{"movable":1,"light_list":1},"slots":{},"nodes":{},"connections":{}})",
       "Graph load: duplicate node types !"},
      {"type number no integer", R"({"node_types":{"movable":"1"},"slots":{},"nodes":{},"connections":{}})",
       "Graph load: 'movable' member must be an integer !"},
      {"duplicate slot index", R"({"node_types":{},"slots":{"a":0,"b":0},"nodes":{},"connections":{}})",
       "Graph load: duplicate slot indices !"},
      {"slot index no integer", R"({"node_types":{},"slots":{"a":0.5},"nodes":{},"connections":{}})",
       "Graph load: 'a' member must be an integer !"},
      {"unknown nodes type", R"({"node_types":{},"slots":{},"nodes":{"x":{}},"connections":{}})",
       "Graph load: 'x' is not a valid graph node type !"},
      {"nodes type no object", R"({"node_types":{},"slots":{},"nodes":{"movable":1},"connections":{}})",
       "Graph load: 'movable' member must be an object !"},
      {"duplicate node id", R"({"node_types":{},"slots":{},"nodes":{"movable":{"4":4,"04":4}},"connections":{}})",
       "Graph load: duplicate node indices !"},
      {"connections type no object", R"({"node_types":{},"slots":{},"nodes":{},"connections":{"movable":[]}})",
       "Graph load: 'movable' member must be an object !"},
      {"node entry no object",
       R"({"node_types":{},"slots":{},"nodes":{"movable":{"4":4}},"connections":{"movable":{"4":[]}}})",
       "Graph load: '4' member must be an object !"},
      {"slot group no object",
       R"({"node_types":{},"slots":{},"nodes":{"movable":{"4":4}},"connections":{"movable":{"4":{"excl":1}}}})",
       "Graph load: 'excl' member must be an object !"},
      {"inbound missing",
       R"({"node_types":{},"slots":{},"nodes":{"movable":{"4":4}},"connections":{"movable":{"4":{"excl":{}}}}})",
       "Graph load: 'inbound' member must be an array !"},
      {"out_type no integer",
       R"({"node_types":{},"slots":{},"nodes":{"movable":{"4":4}},)"
       R"("connections":{"movable":{"4":{"excl":{"out_type":"1","inbound":[]}}}}})",
       "Graph load: 'out_type' member must be an integer !"},
      {"out_slot no integer",
       R"({"node_types":{},"slots":{},"nodes":{"movable":{"4":4}},)"
       R"("connections":{"movable":{"4":{"excl":{"out_slot":null,"inbound":[]}}}}})",
       "Graph load: 'out_slot' member must be an integer !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph graph;
    const KUtils::ErrorCode error = load(graph, c.json);
    // Stops the test when there is no error, because the checks below read the error's head.
    ASSERT_TRUE(error);
    EXPECT_EQ(error.getErrorCode(0), -1);
    EXPECT_STREQ(error.head()->where, "kldx::Graph::loadFromJSONValue");
    EXPECT_STREQ(error.head()->message, c.error);
  }
}

TEST(GraphJson, ReaderWarningsSkipOnlyTheirItem) {
  struct Case {
    const char* name;
    const char* group;  // the slot group into node 4's "excl"
    std::vector<std::string> warnings;
    int connections;
  };
  // A bad entry is dropped whole and reading resumes at the next. In [5,"x",5,-1] the pair 5,"x"
  // is skipped and 5,-1 connects. With only the slot shared, [1,5,1] gives type 1 id 5 and then a
  // lone value that warns. A lone [5] with nothing shared lacks two of its three values.
  const Case cases[] = {
      {"too short", R"({"inbound":[5]})",
       {"Graph load: 'inbound' array contains non-integers or is too short !\n"}, 0},
      {"non-integer group skipped", R"({"out_type":1,"inbound":[5,"x",5,-1]})",
       {"Graph load: 'inbound' array contains non-integers or is too short !\n"}, 1},
      {"cut short after a good group", R"({"out_slot":-1,"inbound":[1,5,1]})",
       {"Graph load: 'inbound' array contains non-integers or is too short !\n"}, 1},
      {"unknown type number", R"({"out_type":7,"out_slot":-1,"inbound":[5]})",
       {"Graph load: could not find type with index 7 !\n"}, 0},
      {"unknown node", R"({"out_type":1,"out_slot":-1,"inbound":[6,5]})",
       {"Graph load: could not find node with type 'movable' and index 6 !\n"}, 1},
      {"unknown slot", R"({"out_type":1,"inbound":[5,3,5,0]})",
       {"Graph load: could not find slot with index 3 !\n"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Splices the group into a file that is otherwise valid, with nodes 4 and 5 and slot 0, so a
    // warning can only come from the group. The four closing braces end node "4", "movable",
    // "connections" and the file.
    const std::string json = std::string(R"({"node_types":{"movable":1},"slots":{"parent":0},)") +
                             R"("nodes":{"movable":{"4":4,"5":5}},"connections":{"movable":{"4":{"excl":)" +
                             c.group + "}}}}";
    // A new capture and graph for each case keep messages and connections from adding up across
    // the table.
    kldx_test::LogCapture log;
    Graph graph;
    EXPECT_FALSE(load(graph, json));
    EXPECT_EQ(log.texts(), c.warnings);
    for (const auto& line : log.lines()) EXPECT_EQ(line.level, kldx::LogWarning);
    EXPECT_EQ(graph.connectionCount(), c.connections);
  }
}

// An unresolved node warns once for itself, once for its own connections
// entry and once per group that names it.
TEST(GraphJson, UnresolvedNodeWarnsWhereverItIsNamed) {
  const std::string json = R"({"node_types":{"movable":1},"slots":{"parent":0},)"
                           R"("nodes":{"movable":{"4":4,"5":5,"6":6}},"connections":{"movable":{)"
                           R"("5":{"excl":{"out_type":1,"out_slot":-1,"inbound":[4]}},)"
                           R"("4":{"excl":{"out_type":1,"out_slot":-1,"inbound":[5]}},)"
                           R"("6":{"excl":{"out_type":1,"out_slot":-1,"inbound":[5,4]}}}}})";
  kldx_test::LogCapture log;
  Graph graph;
  IdLoader loader;
  loader.unknown = {5};
  EXPECT_FALSE(load(graph, json, loader));
  // In file order: the "nodes" entry of 5 (the one message that says ID), the "connections" entry
  // of 5, then the groups of 4 and 6 that name it.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "Graph load: could not find node with type 'movable' and ID 5 !\n",
                             "Graph load: could not find node with type 'movable' and index 5 !\n",
                             "Graph load: could not find node with type 'movable' and index 5 !\n",
                             "Graph load: could not find node with type 'movable' and index 5 !\n",
                         }));
  // Only 4 to 6 is left. Node 5's own group is passed over, and in [5,4] the unresolved 5 doesn't
  // stop the 4 after it.
  EXPECT_EQ(graph.connectionCount(), 1);
  EXPECT_TRUE(graph.hasConnection({Graph::kMovable, 4, nullptr}, {Graph::kMovable, 6, "excl"}, 0));
}

// An error ends the load; what the earlier members connected stays.
TEST(GraphJson, NoRollBackOnALaterError) {
  // Node "4" stands before node "5", so its connection is made before the reader meets the
  // "inbound" that is an object and gives up. With the two swapped, the check at the end would
  // fail.
  const std::string json = R"({"node_types":{"movable":1},"slots":{},"nodes":{"movable":{"4":4,"5":5}},)"
                           R"("connections":{"movable":{"4":{"excl":{"out_type":1,"out_slot":-1,"inbound":[5]}},)"
                           R"("5":{"excl":{"inbound":{}}}}}})";
  Graph graph;
  EXPECT_TRUE(load(graph, json));
  EXPECT_TRUE(graph.hasConnection({Graph::kMovable, 5, nullptr}, {Graph::kMovable, 4, "excl"}, 0));
}

}  // namespace
