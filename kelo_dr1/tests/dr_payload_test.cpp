// The DR payloads against byte fixtures written independently of the
// library, and the parsers against truncated and malformed input.

#include <gtest/gtest.h>

#include <cstring>

#include "kelo_dr1/network_adapters.h"
#include "kelo_dr1/render_server.h"
#include "test_support.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

// Each writer's output is compared with its fixture as a whole, so a moved field, a changed length
// or a different byte order fails here. The arguments are the ones the fixtures were built from.
TEST(DRPayloads, WritersMatchFixtures) {
  const uint32_t client[4] = {127, 0, 0, 1};
  // The record starts zeroed, so a byte the writer leaves alone is compared as 0.
  Bytes status(kStatusRecordSize);
  writeStatusRecord(status.data(), 2, 8, 0x06000100, client, "Dec 17 2026", "07:00:00");
  EXPECT_EQ(status, readFixture("status_record.bin"));
  EXPECT_EQ(makeSceneRequest(0x060001), readFixture("scene_request.bin"));
  EXPECT_EQ(makeAssetRequest("C:/assets/tex.png", "/cache/20204_x_tex.png"), readFixture("asset_request.bin"));
  EXPECT_EQ(makeHashRequest("C:/assets/tex.png", 1), readFixture("hash_request.bin"));
  const uint8_t hash[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(makeHashReply(0, hash, 8), readFixture("hash_reply.bin"));
  EXPECT_EQ(makeRendererRequest(2, 5, 0), readFixture("renderer_request_frame.bin"));
  EXPECT_EQ(makeRendererRequest(3, 5, 0x060001), readFixture("renderer_request_sequence.bin"))
      << "the frame number goes only into frame requests";
  EXPECT_EQ(makeRendererRequest(4, 0, 7), readFixture("renderer_request_changes.bin"));
  EXPECT_EQ(makeRendererRequest(5, 5, 9), readFixture("renderer_request_frame_changes.bin"));
}

// Passes texts of 80 characters, longer than their fields, and checks that they are cut and still
// end in a NUL.
TEST(DRPayloads, StatusRecordTextIsAlwaysTerminated) {
  const uint32_t client[4] = {};
  // Filled with 0xAA, so a NUL found later was put there by the writer and isn't left over from
  // the buffer.
  Bytes status(kStatusRecordSize, 0xAA);
  const std::string longText(80, 'x');
  writeStatusRecord(status.data(), 1, 1, 1, client, longText.c_str(), longText.c_str());
  EXPECT_EQ(status[kStatusRecordSize - 1], 0);
  // The first text starts at byte 52 and its first NUL is at 101, so 49 of the 80 characters are
  // kept. Without a terminator strlen would run on into the next field.
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(status.data() + 52)), 49u);
}

TEST(DRPayloads, ParsersReadFixtures) {
  std::string clientPath, serverPath;
  const Bytes asset = readFixture("asset_request.bin");
  ASSERT_TRUE(parseAssetRequest(asset.data(), asset.size(), clientPath, serverPath));
  EXPECT_EQ(clientPath, "C:/assets/tex.png");
  EXPECT_EQ(serverPath, "/cache/20204_x_tex.png");
  uint32_t method = 0;
  const Bytes hashRequest = readFixture("hash_request.bin");
  ASSERT_TRUE(parseHashRequest(hashRequest.data(), hashRequest.size(), method, clientPath));
  EXPECT_EQ(method, 1u);
  EXPECT_EQ(clientPath, "C:/assets/tex.png");
  // Starts at a value the fixture doesn't hold, so reading 0 below proves that the parser stored
  // it.
  uint32_t result = 9;
  Bytes hash;
  const Bytes hashReply = readFixture("hash_reply.bin");
  ASSERT_TRUE(parseHashReply(hashReply.data(), hashReply.size(), result, hash));
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(hash, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  const Bytes scene = readFixture("scene_request.bin");
  EXPECT_EQ(sceneRequestVersion(scene.data(), scene.size()), 0x060001u);
  const Bytes changes = readFixture("changes.bin");
  EXPECT_EQ(changesEndIndex(changes.data(), changes.size()), 7u);
}

// Every proper prefix of a payload is refused, so nothing is read past
// what arrived.
TEST(DRPayloads, TruncatedPayloadsAreRefused) {
  const Bytes asset = readFixture("asset_request.bin");
  const Bytes hashRequest = readFixture("hash_request.bin");
  const Bytes hashReply = readFixture("hash_reply.bin");
  std::string a, b;
  uint32_t value = 0;
  Bytes hash;
  // Stops one short of the full size, because the whole payload is valid and would be accepted.
  for (size_t n = 0; n < asset.size(); ++n) {
    // The cut is a buffer of its own with n bytes, so a read beyond n leaves it instead of landing
    // in the rest of the fixture. For n = 0 data() may be null, and the parser has to refuse by
    // the length alone.
    const Bytes cut(asset.begin(), asset.begin() + static_cast<long>(n));
    EXPECT_FALSE(parseAssetRequest(cut.data(), cut.size(), a, b)) << n;
  }
  for (size_t n = 0; n < hashRequest.size(); ++n) {
    const Bytes cut(hashRequest.begin(), hashRequest.begin() + static_cast<long>(n));
    EXPECT_FALSE(parseHashRequest(cut.data(), cut.size(), value, a)) << n;
  }
  for (size_t n = 0; n < hashReply.size(); ++n) {
    const Bytes cut(hashReply.begin(), hashReply.begin() + static_cast<long>(n));
    EXPECT_FALSE(parseHashReply(cut.data(), cut.size(), value, hash)) << n;
  }
}

// Changes one thing at a time in a request that is otherwise valid, so each refusal belongs to the
// field named in the case.
TEST(DRPayloads, MalformedAssetRequestsAreRefused) {
  struct Case {
    const char* name;
    uint32_t offset;
    // The huge lengths test the size arithmetic: in 32 bits 0xFFFFFFF0 + 23 wraps to 7, which a
    // check on the sum would take for small. The server path has 22 characters, 23 with its
    // terminator, so a length of 24 claims more than is there.
    uint32_t value;
  };
  // Field overwrites of the fixture: marker, lengths past the end or short
  // of the terminator, a length of 0.
  const Case cases[] = {{"marker", 0, 2},        {"client length huge", 4, 0xFFFFFFF0},
                        {"server length huge", 8, 0xFFFFFFF0}, {"client length short", 4, 5},
                        {"client length zero", 4, 0},          {"server length long", 8, 24}};
  for (const Case& c : cases) {
    // Read again for each case, so that one overwrite doesn't carry into the next.
    Bytes asset = readFixture("asset_request.bin");
    writeU32(asset.data() + c.offset, c.value);
    std::string a, b;
    EXPECT_FALSE(parseAssetRequest(asset.data(), asset.size(), a, b)) << c.name;
  }
  Bytes embedded = readFixture("asset_request.bin");
  // The lengths still fit here; the request is refused for its text alone. Accepted, the path
  // would end early for code that reads it as a C string.
  embedded[14] = '\0';
  std::string a, b;
  EXPECT_FALSE(parseAssetRequest(embedded.data(), embedded.size(), a, b)) << "a NUL inside the path";
}

TEST(DRPayloads, TextsAndChangeIndices) {
  // No terminator follows the four characters, so payloadText has to stop at the length it is
  // given.
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(payloadText(unterminated, 4), "abcd");
  EXPECT_EQ(payloadText("ab\0cd", 5), "ab");
  EXPECT_EQ(payloadText(nullptr, 5), "");
  const Bytes changes = readFixture("changes.bin");
  // The data is a valid record and only the length is too small. 0 is the answer for refused
  // input, here and for the changed first byte below.
  EXPECT_EQ(changesEndIndex(changes.data(), 15), 0u) << "shorter than 16 bytes";
  Bytes unmarked = changes;
  unmarked[0] = 'k';
  EXPECT_EQ(changesEndIndex(unmarked.data(), unmarked.size()), 0u);
}

TEST(DRAssetCache, NamesAndTargets) {
  // The digest of the path text as given; the name after the last separator.
  EXPECT_EQ(cacheFileName("/c", 20204, "C:\\scenes/maps\\tex.png"), "/c/20204_de00d90a9bcffca91c9224db937f8531_tex.png");
  // The port is padded to five digits, so 7 becomes 00007 and the prefix is nine characters long.
  const std::string name = cacheFileName("/c", 7, "a/b.png");
  EXPECT_EQ(name.substr(0, 9), "/c/00007_");
  // The digest starts at 9, and the first character outside the hex set is the underscore at 9 +
  // 32 = 41.
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 9), 41u) << "32 lower-case hex digits";

  struct Case {
    const char* target;
    const char* expected;
  };
  // Backslashes count as separators and dot parts are resolved: in x/./z/../y.png the dot is
  // dropped and z is undone, leaving x/y.png. An empty result refuses the target, which covers
  // absolute, drive and share paths, climbing above the port's folder, and x/.. because it names
  // the folder itself.
  const Case cases[] = {{"x/y.png", "/c/20204/x/y.png"},
                        {"x\\y.png", "/c/20204/x/y.png"},
                        {"x/./z/../y.png", "/c/20204/x/y.png"},
                        {"../y.png", ""},
                        {"x/../../y.png", ""},
                        {"/etc/passwd", ""},
                        {"C:/y.png", ""},
                        {"\\\\server\\share\\y.png", ""},
                        {"x/..", ""}};
  for (const Case& c : cases) EXPECT_EQ(cacheTargetPath("/c", 20204, c.target), c.expected) << c.target;
}

TEST(DRAdapters, Parsers) {
  struct IpCase {
    const char* text;
    uint32_t expected;
  };
  // Only the first entry inside the braces counts, with its first number in the top byte. An IPv6
  // address in front therefore gives 0 even when an IPv4 address follows, and so does text without
  // braces.
  const IpCase ips[] = {{"{10.0.0.7, fe80::1}", 10u << 24 | 7},
                        {"{192.168.1.20}", 192u << 24 | 168u << 16 | 1u << 8 | 20},
                        {"{fe80::1, 10.0.0.7}", 0},
                        {"10.0.0.7", 0},
                        {"", 0}};
  for (const IpCase& c : ips) EXPECT_EQ(parseFirstIPv4(c.text), c.expected) << c.text;

  struct MacCase {
    const char* text;
    uint8_t expected[6];
  };
  // Empty braces stand for six zero bytes, the result expected for text that isn't a full address.
  const MacCase macs[] = {{"00:1A:2B:3C:4D:5E", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
                          {"00-1a-2b-3c-4d-5e", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
                          {"00:1A:2B:3C:4D", {}},
                          {"zz:1A:2B:3C:4D:5E", {}},
                          {"", {}}};
  for (const MacCase& c : macs) {
    // Filled with nines, so the parser has to clear the array itself when it refuses the text.
    uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
    parseMacAddress(c.text, mac);
    EXPECT_EQ(Bytes(mac, mac + 6), Bytes(c.expected, c.expected + 6)) << c.text;
  }

  struct FilterCase {
    AdapterRecord record;
    bool kept;
  };
  // The Ethernet text or a type of 0 is enough to keep an adapter, as odd and odd2 show. The tap
  // row matches eth0 in both and is still dropped for its Microsoft entry.
  const FilterCase filters[] = {{{"eth0", "0x8086", "Ethernet 802.3", "0", "", ""}, true},
                                {{"wlan", "0x14e4", "", "9", "", ""}, false},
                                {{"tap", "Microsoft", "Ethernet 802.3", "0", "", ""}, false},
                                {{"odd", "x", "", "0", "", ""}, true},
                                {{"odd2", "x", "Ethernet 802.3", "7", "", ""}, true}};
  for (const FilterCase& c : filters) EXPECT_EQ(keepAdapter(c.record), c.kept) << c.record.caption;
}

// The list takes its records from a callback, so filtering, parsing and lookup are tested without
// the machine's own adapters.
TEST(DRAdapters, ListFromSource) {
  int queries = 0;
  NetworkAdapterList list([&](std::vector<AdapterRecord>& records) {
    ++queries;
    records.push_back({"eth0", "0x8086", "Ethernet 802.3", "0", "00:1A:2B:3C:4D:5E", "{10.0.0.7}"});
    records.push_back({"wlan0", "0x14e4", "", "801", "00:00:00:00:00:01", "{10.0.0.8}"});
    return true;
  });
  // No query was made explicitly: the first lookup fetches the records, and the second one reuses
  // them.
  EXPECT_EQ(list.indexOfIP(10u << 24 | 7), 0);
  EXPECT_EQ(list.indexOfIP(10u << 24 | 8), -1) << "filtered out";
  EXPECT_EQ(queries, 1) << "queried once";
  ASSERT_EQ(list.adapters().count(), 1);
  EXPECT_STREQ(list.adapters()[0].caption, "eth0");
  EXPECT_EQ(list.adapters()[0].mac[5], 0x5E);

  NetworkAdapterList failing([](std::vector<AdapterRecord>&) { return false; });
  // A failed query leaves nothing to find, not even for address 0, which parseFirstIPv4 gives for
  // text without an address.
  EXPECT_EQ(failing.indexOfIP(0), -1);
  NetworkAdapterList system;
  // Without a callback the list asks the system. Only success is checked, since the adapters
  // differ between machines.
  EXPECT_TRUE(system.query());
}

}  // namespace
