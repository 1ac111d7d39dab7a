// Node user attributes: the attribute text, colour values, the morph mode,
// the binary attribute blob and the record filled from a node's parameters.

#include "kldx/convert/nodes/user_attributes.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kldx/convert/nodes/bin_user_attributes.h"
#include "kutils/containers/farm_hash.h"
#include "stub_scene_fixture.h"

namespace {

using kldx::InstanceAttributes;

// Keeps the low 32 bits of the 64-bit hash and reads them as signed, the form the expected nameId
// and sceneNameHash values take. The tests compute the hash rather than hard-code it.
int32_t hashOf(const std::string& text) {
  return static_cast<int32_t>(static_cast<uint32_t>(KUtils::farmHash64(text.data(), text.size())));
}

// The deleter is a plain function pointer, so the pointer and its deleter must be given together;
// this unique_ptr type cannot be default-constructed.
std::unique_ptr<KUtils::StringManager, void (*)(KUtils::StringManager*)> newStrings() {
  return {KUtils::newDefaultStringManager(), &KUtils::deleteDefaultStringManager};
}

TEST(UserAttributeText, ExportKeysTrimAroundTheEqualsSign) {
  InstanceAttributes a;
  kldx::parseUserAttributeText(a, "KELO_EXPORT_NODE_HANDLE =12;KELO_EXPORT_NODE_NAME=Box", false);
  // Flags are compared whole here, so a key that sets a bit it should not fails the test just as a
  // missing one does.
  EXPECT_EQ(a.flags, InstanceAttributes::HasHandle | InstanceAttributes::HasNameId);
  EXPECT_EQ(a.handle, 12);
  EXPECT_EQ(a.nameId, hashOf("Box"));

  // A space after the ';' belongs to the next key, which is then unknown.
  InstanceAttributes b;
  kldx::parseUserAttributeText(b, "KELO_EXPORT_NODE_HANDLE=3; KELO_EXPORT_NODE_NAME=Box", false);
  EXPECT_EQ(b.flags, InstanceAttributes::HasHandle);

  InstanceAttributes c;
  // A newline and a carriage return end a pair just as ';' does, and the tab before the 7 is
  // skipped. The name's value is therefore empty, not the text of the next key.
  kldx::parseUserAttributeText(c, "KELO_EXPORT_NODE_NAME=\n__thumbnail_target=\t7\r__kelo_uvwscale_0=2,3", false);
  // An empty name still counts as given: its flag is set below, but the id is -1.
  EXPECT_EQ(c.nameId, -1);
  EXPECT_EQ(c.thumbnailTarget, 7);
  EXPECT_FLOAT_EQ(c.uvwScale0[0], 2.0f);
  EXPECT_FLOAT_EQ(c.uvwScale0[1], 3.0f);
  EXPECT_EQ(c.flags,
            InstanceAttributes::HasNameId | InstanceAttributes::HasThumbnailTarget | InstanceAttributes::HasUVWScale0);
}

// The last argument picks which keys count. With true, FCOL and RCUV are read and the export
// handle is ignored; with false, FCOL is ignored and the fast morph key is read.
TEST(UserAttributeText, ColourKeysOnlyWhenAsked) {
  struct Case {
    const char* text;
    bool colourKeys;
    uint32_t flags;
    std::array<float, 3> colour;
  };
  // One number fills all three channels, while two leave the third at 0. Hex digits form one
  // number whose lowest byte is the first channel, so #0000FF gives {1, 0, 0}. Text that is no
  // number still sets the flag, with black as the colour. The morph flag is set for 1 but not for
  // 12.
  const Case cases[] = {
      {"FCOL=0.5", true, InstanceAttributes::HasColour, {0.5f, 0.5f, 0.5f}},
      {"FCOL=1,0.5", true, InstanceAttributes::HasColour, {1, 0.5f, 0}},
      {"FCOL=#0000FF", true, InstanceAttributes::HasColour, {1, 0, 0}},
      {"FCOL=abc", true, InstanceAttributes::HasColour, {0, 0, 0}},
      // "2" is a pair without '='.
      {"FCOL=1;2", true, InstanceAttributes::HasColour, {1, 1, 1}},
      {"FCOL=1", false, 0, {0, 0, 0}},
      {"KELO_EXPORT_NODE_HANDLE=1", true, 0, {0, 0, 0}},
      {"tirsel_fast_morph_mesh=1", false, InstanceAttributes::FastMorph, {0, 0, 0}},
      {"tirsel_fast_morph_mesh=12", false, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    InstanceAttributes a;
    kldx::parseUserAttributeText(a, c.text, c.colourKeys);
    EXPECT_EQ(a.flags, c.flags);
    // Rows without the colour flag expect zeros, so this also checks that an ignored key leaves
    // the record's initial colour alone.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(a.colour[i], c.colour[static_cast<size_t>(i)]);
  }
  InstanceAttributes uv;
  // A single number fills both offset components, as it fills all three channels of a colour.
  kldx::parseUserAttributeText(uv, "RCUV=0.25", true);
  EXPECT_EQ(uv.flags, InstanceAttributes::HasUVOffset);
  EXPECT_FLOAT_EQ(uv.uvOffset[0], 0.25f);
  EXPECT_FLOAT_EQ(uv.uvOffset[1], 0.25f);
}

TEST(UserAttributeText, ColourTextRules) {
  struct Case {
    const char* text;
    KUtils::Vector expected;
  };
  // #FF8000 splits from its low end: 0x00 gives x = 0, 0x80 gives y = 128/255 and 0xFF gives z =
  // 1. Short hex works the same way, so #10 is 16/255 in x alone. A fourth number is dropped, and
  // text that cannot be read as a whole, or has too many hex digits, gives zeros.
  const Case cases[] = {
      {"1, 2, 3, 4", {1, 2, 3}},
      {"-1.5", {-1.5f, -1.5f, -1.5f}},
      {"#FF8000", {0, 128 / 255.0f, 1}},
      {" #10", {16 / 255.0f, 0, 0}},
      {"#", {0, 0, 0}},
      {"#FFFFFFFFFFFFFFFFFFFF", {0, 0, 0}},
      {"1;2", {0, 0, 0}},
      {"", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const KUtils::Vector v = kldx::parseColorText(c.text);
    EXPECT_FLOAT_EQ(v.x, c.expected.x);
    EXPECT_FLOAT_EQ(v.y, c.expected.y);
    EXPECT_FLOAT_EQ(v.z, c.expected.z);
  }
}

TEST(UserAttributeText, MorphMode) {
  // Collects each id the query is asked for, so the test can tell when the packages were consulted
  // and not only what came back.
  std::vector<std::string> asked;
  const kldx::AssetPackageQuery packages = [&asked](std::string_view id) {
    asked.emplace_back(id);
    return id == "pkg-7";
  };
  EXPECT_EQ(kldx::getMorphMode(nullptr, packages), 0);
  EXPECT_EQ(kldx::getMorphMode("a=1;tirsel_fast_morph_mesh=1", packages), 1);
  // This lookup takes 12 as switched on, unlike the flag parser tested above, which sets FastMorph
  // for 1 but not for 12.
  EXPECT_EQ(kldx::getMorphMode("tirsel_fast_morph_mesh=12", packages), 1);
  EXPECT_EQ(kldx::getMorphMode("tirsel_fast_morph_mesh=x", packages), 0);
  EXPECT_EQ(kldx::getMorphMode("tirsel_fast_morph_mesh=", packages), 0);
  EXPECT_EQ(kldx::getMorphMode("tirsel_fast_morph_mesh 1", packages), 0);
  // None of the texts so far names a package, so the query must not have been called.
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(kldx::getMorphMode("ambrel_pkg_id=pkg-7", packages), 2);
  EXPECT_EQ(kldx::getMorphMode("ambrel_pkg_id=pkg-8", packages), 0);
  // An empty query gives 0 for the same id that gave 2 above, and the list checked next shows that
  // no further question was asked.
  EXPECT_EQ(kldx::getMorphMode("ambrel_pkg_id=pkg-7", {}), 0);
  EXPECT_EQ(asked, (std::vector<std::string>{"pkg-7", "pkg-8"}));
}

// Bytes packed into the words of an integer list.
std::vector<int32_t> blob(const std::vector<uint8_t>& bytes) {
  // Rounds up to whole words filled with zeros, so 7 bytes become 2 words with one zero byte at
  // the end. The reader sees that padding as part of the blob.
  std::vector<int32_t> words((bytes.size() + 3) / 4, 0);
  // An empty vector may return a null data pointer, which memcpy must not be given even for a size
  // of 0.
  if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

// Copies the floats in the machine's own byte order, the same layout that blob then packs into
// words.
std::vector<uint8_t> floatBytes(std::initializer_list<float> values) {
  std::vector<uint8_t> out;
  for (float f : values) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An entry is a name, its NUL, a type byte and then the values. Each row holds one entry named
// "a", followed at most by the zero padding that blob adds.
TEST(BinUserAttributes, ValueKinds) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t kind;
    std::array<float, 4> values;
  };
  // A scalar is repeated in the first three values, and the fourth is 1 unless the entry stores
  // it. Single bytes are signed and not scaled: 0xFF is -1, and the byte colour stays 1, 2, 3, 4.
  // In the mixed row the 9 and the 0xFE are single bytes around a four-byte float, so 0xFE reads
  // as -2.
  const Case cases[] = {
      {"signed byte", {'a', 0, 0x80, 0xFF}, KUtils::UserAttributeValue::Scalar, {-1, -1, -1, 1}},
      {"integer", {'a', 0, 0x00, 7, 0, 0, 0}, KUtils::UserAttributeValue::Scalar, {7, 7, 7, 1}},
      {"float",
       concat({{'a', 0, 0x01}, floatBytes({2.5f})}),
       KUtils::UserAttributeValue::Scalar,
       {2.5f, 2.5f, 2.5f, 1}},
      {"vector",
       concat({{'a', 0, 0x12}, floatBytes({0.5f, 1.5f, 2.5f})}),
       KUtils::UserAttributeValue::Colour,
       {0.5f, 1.5f, 2.5f, 1}},
      {"byte colour with alpha", {'a', 0, 0xF3, 1, 2, 3, 4}, KUtils::UserAttributeValue::Colour, {1, 2, 3, 4}},
      {"mixed widths",
       concat({{'a', 0, 0xA2, 9}, floatBytes({0.25f}), {0xFE}}),
       KUtils::UserAttributeValue::Colour,
       {9, 0.25f, -2, 1}},
  };
  auto strings = newStrings();
  // The map is keyed by string id, so the id must come from the same manager the reader is given.
  const int32_t a = strings->getStringID("a").id;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KUtils::UserAttributeMap map;
    const std::vector<int32_t> words = blob(c.bytes);
    // The error code converts to true on failure, so false here means the blob was read without an
    // error.
    EXPECT_FALSE(KUtils::BinUserAttributesReader::read(map, *strings, words));
    // Stops the test when the entry is missing, because the operator[] below would otherwise add
    // an empty one and compare that.
    ASSERT_EQ(map.count(a), 1u);
    EXPECT_EQ(map[a].kind, c.kind);
    EXPECT_EQ(map[a].values, c.values);
  }
}

TEST(BinUserAttributes, TextsRepeatsErrorsAndShortBlobs) {
  auto strings = newStrings();
  const int32_t name = strings->getStringID("name").id;
  const int32_t b = strings->getStringID("b").id;
  const int32_t c = strings->getStringID("c").id;

  KUtils::UserAttributeMap map;
  // A text, the same name again, then an empty text: the entries after the
  // empty text are still read.
  const auto bytes = concat({{'n', 'a', 'm', 'e', 0, 0x04, 'B', 'o', 'x', 0},
                             {'b', 0, 0x80, 5, 'b', 0, 0x80, 6},
                             {'c', 0, 0x04, 0},
                             {'n', 'a', 'm', 'e', 0, 0x80, 1}});
  EXPECT_FALSE(KUtils::BinUserAttributesReader::read(map, *strings, blob(bytes)));
  // The last entry of a name wins: b is stored as 5 and then as 6.
  EXPECT_EQ(map[b].values[0], 6.0f);
  // An empty text adds no entry at all, not even an empty one.
  EXPECT_EQ(map.count(c), 0u);
  // The later scalar replaces the kind as well as the value, so nothing of the text "Box" decides
  // how the entry is read.
  EXPECT_EQ(map[name].kind, KUtils::UserAttributeValue::Scalar);

  struct Error {
    uint8_t type;
    const char* message;
  };
  // The message gives the code without the high bits of the type byte, and then the raw byte: 0x85
  // is 133 raw, and its low four bits are 5.
  for (const Error& e : {Error{0x05, "Unknown attribute type code: 5 (raw=5)"},
                         Error{0x85, "Unknown attribute type code: 5 (raw=133)"}}) {
    KUtils::UserAttributeMap partial;
    const KUtils::ErrorCode error =
        KUtils::BinUserAttributesReader::read(partial, *strings, blob({'b', 0, 0x80, 1, 'c', 0, e.type, 1, 2}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error.getErrorCode(0), -1);
    EXPECT_STREQ(error.head()->message, e.message);
    EXPECT_STREQ(error.head()->where, "KUtils::BinUserAttributesReader::read");
    // The entry b before the bad type stays in the map, so a caller that gets an error also gets
    // what was read up to that point.
    EXPECT_EQ(partial.size(), 1u);
  }

  // Nothing is read past the blob: a cut value, a missing type byte, a name
  // without its NUL, an empty list, an empty first name.
  for (const std::vector<uint8_t>& cut :
       {std::vector<uint8_t>{'b', 0, 0x00, 1}, std::vector<uint8_t>{'b', 0, 0x12, 0, 0, 0, 0, 0},
        std::vector<uint8_t>{'b', 'b', 'b', 0}, std::vector<uint8_t>{'b', 'b', 'b', 'b'}, std::vector<uint8_t>{},
        std::vector<uint8_t>{0, 'b', 0, 0x80}}) {
    // Each list above is a whole number of words long, so blob adds no zero that could complete
    // the cut entry. A cut blob is not an error: the read succeeds and the unfinished entry is
    // dropped.
    KUtils::UserAttributeMap none;
    EXPECT_FALSE(KUtils::BinUserAttributesReader::read(none, *strings, blob(cut)));
    EXPECT_TRUE(none.empty());
  }
}

class LoadUserAttributesTest : public kldx_test::StubSceneTest {
 protected:
  // Pairs the manager with the id of the export name key, so that a binary entry of that name can
  // be recognised by its id.
  kldx::UserAttributeStrings scene() { return {*strings, strings->getStringID("KELO_EXPORT_NODE_NAME").id}; }
  std::unique_ptr<KUtils::StringManager, void (*)(KUtils::StringManager*)> strings = newStrings();
};

TEST_F(LoadUserAttributesTest, NodeClipperAndNameSources) {
  // The binary export name (a scalar 9) replaces the text's.
  const std::string entry = std::string("KELO_EXPORT_NODE_NAME") + '\0' + "\x80\x09";
  // The NUL is appended as a character because a string literal would be cut there. The entry is
  // 21 name bytes, the NUL, the type 0x80 and the value 9: 24 bytes, or exactly 6 words.
  const std::vector<uint8_t> bytes(entry.begin(), entry.end());
  std::string ints;
  for (int32_t w : blob(bytes)) ints += (ints.empty() ? "" : ",") + std::to_string(w);
  read(R"({"type": "GeomStaticMesh", "name": "mesh1", "params": {}},
          {"type": "Node", "name": "n1", "params": {"objectID": 4, "geometry": {"plugin": "mesh1"},
             "user_attributes": "KELO_EXPORT_NODE_NAME=Box;KELO_EXPORT_NODE_HANDLE=3",
             "user_attributes_bin": {"ints": [)" +
       ints + R"(]},
             "scene_name": {"strings": ["box", "scene/g1/box"]}}},
          {"type": "Node", "name": "n2", "params": {"geometry": {"plugin": "mesh1"}, "scene_name": {"strings": []}}},
          {"type": "Node", "name": "n3", "params": {}},
          {"type": "KeloClipper", "name": "clip", "params": {"object_id": 6}})");

  InstanceAttributes n1;
  // The two sources are merged key by key: the handle 3 comes from the text, while the name is the
  // binary 9 and not the hash of "Box".
  kldx::loadUserAttributes(n1, named("Node", "n1"), first("GeomStaticMesh"), false, scene());
  EXPECT_EQ(n1.objectId, 4);
  EXPECT_EQ(n1.handle, 3);
  EXPECT_EQ(n1.nameId, 9);
  // The scene names are joined with a comma and hashed as one text.
  EXPECT_EQ(n1.sceneNameHash, hashOf("box,scene/g1/box"));
  EXPECT_EQ(n1.flags, InstanceAttributes::HasObjectId | InstanceAttributes::HasHandle | InstanceAttributes::HasNameId |
                          InstanceAttributes::HasSceneNameHash);

  // No name source: the geometry's name; an empty scene-name list hashes to -1.
  InstanceAttributes n2;
  // The node n2 has no objectID, so the value set here beforehand must survive the load.
  n2.flags = InstanceAttributes::HasObjectId;
  n2.objectId = 77;
  kldx::loadUserAttributes(n2, named("Node", "n2"), first("GeomStaticMesh"), false, scene());
  EXPECT_EQ(n2.objectId, 77);
  EXPECT_EQ(n2.nameId, hashOf("mesh1"));
  EXPECT_EQ(n2.sceneNameHash, -1);

  InstanceAttributes n3;
  kldx::loadUserAttributes(n3, named("Node", "n3"), nullptr, false, scene());
  // With no name source and no geometry to fall back on, the id is 0. A missing scene name also
  // gives 0, which tells it apart from the -1 of an empty list.
  EXPECT_EQ(n3.nameId, 0);
  EXPECT_EQ(n3.sceneNameHash, 0);

  InstanceAttributes clip;
  // For a clipper the id comes from "object_id", not the node's "objectID". The exact flag check
  // shows that no name or handle is taken, even as a fallback.
  kldx::loadUserAttributes(clip, first("KeloClipper"), nullptr, true, scene());
  EXPECT_EQ(clip.flags, InstanceAttributes::HasObjectId);
  EXPECT_EQ(clip.objectId, 6);
}

TEST_F(LoadUserAttributesTest, ExtraChannelsOfTheKnownStructureOnly) {
  read(R"({"type": "ExtChannel", "name": "known", "params": {"structure_type": "rgb tintR; vector uvw; rgba randCol;",
             "data_raw": {"ints": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}}},
          {"type": "ExtChannel", "name": "other", "params": {"structure_type": "rgb tintR;", "data_raw": {"ints": [1]}}},
          {"type": "Instancer", "name": "withKnown", "params": {"extra_channels": {"plugins": ["known"]}}},
          {"type": "Instancer", "name": "withOther", "params": {"extra_channels": {"plugins": ["other"]}}},
          {"type": "Instancer", "name": "without", "params": {}})");
  // The structure text names 3 + 3 + 4 components, which matches the ten words of data.
  const KUtils::SharedArray<int> words = kldx::readExtraChannels(named("Instancer", "withKnown"));
  ASSERT_EQ(words.count(), 10);
  EXPECT_EQ(words[9], 10);
  // The other channel does hold data, but its structure text differs, so its words are not
  // returned.
  EXPECT_EQ(kldx::readExtraChannels(named("Instancer", "withOther")).count(), 0);
  EXPECT_EQ(kldx::readExtraChannels(named("Instancer", "without")).count(), 0);
}

}  // namespace
