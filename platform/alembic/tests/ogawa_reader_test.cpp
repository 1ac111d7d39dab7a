// The Ogawa reader over a file assembled by hand from the format notes,
// over the tests' writer, and over damaged files.
#include <gtest/gtest.h>

#include <functional>

#include "abc_test_support.h"

namespace {

using namespace Alembic::Abc;
using namespace abc_test;

// Appends the value's bytes as they lie in memory, so the output is little-endian when the host
// is. The old size is taken before the resize because it is where the new bytes begin.
template <class T>
void putLE(Bytes& out, T value) {
  const size_t at = out.size();
  out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

// The 400-byte archive of the format notes: a top object with one child
// "box" whose int32 scalar "answer" is 42, laid out block by block.
Bytes handAssembledArchive() {
  // The signature "Ogawa", then the byte that marks a properly closed file (0xFF), then the
  // two-byte format version, 1. The position of the root group follows at byte 8.
  Bytes b = {0x4F, 0x67, 0x61, 0x77, 0x61, 0xFF, 0x00, 0x01};
  putLE<uint64_t>(b, 344);
  // A data block is an eight-byte size followed by that many bytes, so this one fills 16 to 27 and
  // the next starts at 28. The positions in the comments depend on these sums; changing the length
  // of a block moves those after it.
  putLE<uint64_t>(b, 4), putLE<int32_t>(b, 0);                    // 16: layout version
  putLE<uint64_t>(b, 4), putLE<int32_t>(b, 10808);                // 28: library version
  // The size 20 is the 16-byte key plus the 4-byte value.
  putLE<uint64_t>(b, 20);                                         // 40: the sample
  for (uint8_t k : {0xCF, 0x34, 0x6E, 0x1C, 0xE6, 0x48, 0x6F, 0x28, 0x16, 0xB8, 0xBC, 0x2B, 0x6A, 0x3D, 0xD2, 0xE2})
    b.push_back(k);
  putLE<int32_t>(b, 42);
  // A group is a child count followed by one eight-byte position per child. The top bit marks a
  // child as data: 0x8000000000000028 is the data block at 0x28 = 40, the sample above.
  putLE<uint64_t>(b, 1), putLE<uint64_t>(b, 0x8000000000000028);  // 68: answer's group
  // "box" has no children, so its block holds nothing but the 32 digest bytes, left zero.
  putLE<uint64_t>(b, 32), b.resize(b.size() + 32);                // 84: box's child headers
  // The word 0x1C61 packs the header: the low two bits are the kind (1, scalar), the next two the
  // size hint (0, one-byte counts), the next four the POD type (6, int32), and the extent starts
  // at bit 12 (1). The block size is 4 + 1 + 1 + 6 = 12.
  putLE<uint64_t>(b, 12), putLE<uint32_t>(b, 0x1C61);             // 124: box's property headers
  // The sample count and the name length, one byte each because the size hint is 0.
  b.push_back(1), b.push_back(6);
  for (char c : std::string("answer")) b.push_back(static_cast<uint8_t>(c));
  // The property group of "box": the group of "answer" at 68, then the property headers at 0x7C =
  // 124. The headers come last, after one entry per property.
  putLE<uint64_t>(b, 2), putLE<uint64_t>(b, 68), putLE<uint64_t>(b, 0x800000000000007C);   // 144
  // The object group of "box": its properties at 144 first, then its child headers at 0x54 = 84.
  putLE<uint64_t>(b, 2), putLE<uint64_t>(b, 144), putLE<uint64_t>(b, 0x8000000000000054);  // 168
  // The size 40 is the name length (4), the name (3), the metadata index (1) and the digests (32).
  putLE<uint64_t>(b, 40), putLE<uint32_t>(b, 3);                  // 192: top's child headers
  for (char c : std::string("box")) b.push_back(static_cast<uint8_t>(c));
  // Metadata index 0 stands for empty metadata.
  b.push_back(0), b.resize(b.size() + 32);
  // Position 0 without the top bit is an empty group, since the top object has no properties. Then
  // come "box" at 168 and the child headers at 0xC0 = 192.
  putLE<uint64_t>(b, 3), putLE<uint64_t>(b, 0), putLE<uint64_t>(b, 168), putLE<uint64_t>(b, 0x80000000000000C0);  // 240
  const std::string metaData = "_ai_AlembicVersion=Alembic 1.8.8";
  putLE<uint64_t>(b, metaData.size());                            // 272
  for (char c : metaData) b.push_back(static_cast<uint8_t>(c));
  // One time sampling: the largest sample count using it (1), the time per cycle (1.0), the number
  // of stored times (1) and the time itself (0.0), in 4 + 8 + 4 + 8 = 24 bytes.
  putLE<uint64_t>(b, 24), putLE<uint32_t>(b, 1), putLE<double>(b, 1.0), putLE<uint32_t>(b, 1), putLE<double>(b, 0.0);  // 312
  putLE<uint64_t>(b, 6);                                          // 344: the root
  // In fixed order: layout version (16), library version (28), top object (0xF0 = 240), archive
  // metadata (0x110 = 272), time samplings (0x138 = 312) and the indexed metadata table, here an
  // empty data block.
  for (uint64_t e : {0x8000000000000010ull, 0x800000000000001Cull, 0xF0ull, 0x8000000000000110ull,
                     0x8000000000000138ull, 0x8000000000000000ull})
    putLE<uint64_t>(b, e);
  return b;
}

// The same content as the hand-assembled file, described for the writer. Time sampling, version
// and archive metadata come from the defaults of Archive, so changing those defaults breaks the
// byte comparison.
Archive answerArchive() {
  Archive archive;
  Object box{"box", "", {scalar<int32_t>("answer", Alembic::Util::kInt32POD, 1, {{42}})}, {}, {}};
  archive.top.children.push_back(box);
  return archive;
}

TEST(OgawaReader, ReadsTheHandAssembledArchive) {
  const Bytes bytes = handAssembledArchive();
  // The root at 344 takes 8 bytes for its count and 48 for six entries, which ends the file at
  // 400.
  ASSERT_EQ(bytes.size(), 400u);
  const IArchive archive = archiveOf(bytes);
  ASSERT_TRUE(archive.valid()) << archive.getErrorHandler().getErrorLog();
  EXPECT_EQ(archive.getArchiveVersion(), 10808);
  EXPECT_EQ(archive.getArchiveMetaData().get("_ai_AlembicVersion"), "Alembic 1.8.8");
  ASSERT_EQ(archive.getNumTimeSamplings(), 1u);
  EXPECT_TRUE(archive.getTimeSampling(0)->getTimeSamplingType().isUniform());
  // This comes from the first field of the time sampling block.
  EXPECT_EQ(archive.getMaxNumSamplesForTimeSamplingIndex(0), 1);
  const IObject top = archive.getTop();
  // The bytes store no name for the top object; the reader supplies "ABC".
  EXPECT_EQ(top.getName(), "ABC");
  EXPECT_EQ(top.getFullName(), "/");
  ASSERT_EQ(top.getNumChildren(), 1u);
  const IObject box = top.getChild(0);
  EXPECT_EQ(box.getFullName(), "/box");
  const ICompoundProperty properties = box.getProperties();
  ASSERT_EQ(properties.getNumProperties(), 1u);
  const PropertyHeader& header = properties.getPropertyHeader(0);
  EXPECT_EQ(header.getName(), "answer");
  EXPECT_TRUE(header.isScalar());
  EXPECT_EQ(header.getDataType(), DataType(kInt32POD, 1));
  const IInt32Property answer(properties, "answer");
  ASSERT_TRUE(answer.valid());
  EXPECT_TRUE(answer.isConstant());
  EXPECT_EQ(answer.getNumSamples(), 1u);
  EXPECT_EQ(answer.getValue(), 42);
  EXPECT_EQ(answer.getValue(ISampleSelector(index_t(7))), 42);  // clamped to the one sample
}

// Ties the writer to the hand-made layout. The tests below build their input with the writer, so a
// slip shared by writer and reader would otherwise go unnoticed.
TEST(OgawaReader, TestWriterWritesTheHandAssembledBytes) {
  const Bytes written = write(answerArchive());
  EXPECT_EQ(written, handAssembledArchive());
  // The key covers the value bytes alone. Checking its first byte separately tells a hashing error
  // from a layout error.
  EXPECT_EQ(sampleKey(bytesOf(std::vector<int32_t>{42}))[0], 0xCF);
}

TEST(OgawaReader, RepeatedSamplesMapToTheirStoredSample) {
  Archive archive;
  // Samples 0..5: 1 1 2 3 3 3 -> first changed 2, last changed 3.
  Object object{"o", "", {scalar<int32_t>("v", Alembic::Util::kInt32POD, 1, {{1}, {1}, {2}, {3}, {3}, {3}})}, {}, {}};
  archive.top.children.push_back(object);
  const IArchive read = archiveOf(write(archive));
  ASSERT_TRUE(read.valid()) << read.getErrorHandler().getErrorLog();
  const IInt32Property v(read.getTop().getChild(0).getProperties(), "v");
  // Repeats still count as samples although only three values are stored. Index 1 lies before the
  // first change and maps to stored sample 0, index 2 maps to 1, and indices 3 to 5 map to 2.
  ASSERT_EQ(v.getNumSamples(), 6u);
  EXPECT_FALSE(v.isConstant());
  const int expected[] = {1, 1, 2, 3, 3, 3};
  for (index_t i = 0; i < 6; ++i) EXPECT_EQ(v.getValue(ISampleSelector(i)), expected[i]) << i;
}

TEST(OgawaReader, ArraysStringsAndDimensions) {
  Archive archive;
  // Strings vary in length, so the byte size cannot give their count and the dimension 3 is
  // stored. The empty string in the middle must survive as an element.
  Property strings{"names", 2, Alembic::Util::kStringPOD, 1, 0, "", {{stringBytes({"a", "", "ccc"}), {3}}}, {}};
  // Built directly because the array helper leaves the dimensions empty; 2 by 3 matches the six
  // floats.
  Property grid{"grid", 2, Alembic::Util::kFloat32POD, 1, 0, "", {{bytesOf(std::vector<float>(6, 1.5f)), {2, 3}}}, {}};
  // The 7 is there to check that any nonzero byte reads as true.
  Property flags = array<uint8_t>("flags", Alembic::Util::kBooleanPOD, 1, {{0, 7, 1}});
  Property empty = array<float>("empty", Alembic::Util::kFloat32POD, 3, {{}});
  Property text = stringScalar("text", {"hello"});
  archive.top.children.push_back(Object{"o", "", {strings, grid, flags, empty, text}, {}, {}});
  const IArchive read = archiveOf(write(archive));
  ASSERT_TRUE(read.valid()) << read.getErrorHandler().getErrorLog();
  const ICompoundProperty properties = read.getTop().getChild(0).getProperties();

  const auto names = IStringArrayProperty(properties, "names").getValue();
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), 3u);
  EXPECT_EQ((*names)[0], "a");
  EXPECT_EQ((*names)[1], "");
  EXPECT_EQ((*names)[2], "ccc");

  const auto values = IFloatArrayProperty(properties, "grid").getValue();
  ASSERT_TRUE(values);
  EXPECT_EQ(values->getDimensions().rank(), 2u);
  EXPECT_EQ(values->size(), 6u);
  EXPECT_EQ((*values)[5], 1.5f);

  const auto bools = IBoolArrayProperty(properties, "flags").getValue();
  ASSERT_TRUE(bools);
  EXPECT_EQ(std::vector<bool>(bools->get(), bools->get() + 3), (std::vector<bool>{false, true, true}));

  // The property carries no interpretation metadata, so matching is turned off to open it as a
  // vector type.
  const auto none = ITypedArrayProperty<V3fTPTraits>(properties, "empty", kNoMatching).getValue();
  // An empty array is a real sample of size 0, not a null pointer, so callers can tell it from a
  // failed read.
  ASSERT_TRUE(none);
  EXPECT_EQ(none->size(), 0u);
  EXPECT_EQ(IStringProperty(properties, "text").getValue(), "hello");
}

TEST(OgawaReader, TypedPropertiesMatchTypeAndInterpretation) {
  Archive archive;
  // Three floats tagged as a vector. The checks below change one thing at a time: interpretation,
  // extent, name, and array against scalar.
  Property points = array<float>("P", Alembic::Util::kFloat32POD, 3, {{1, 2, 3}}, 0, "interpretation=vector");
  archive.top.children.push_back(Object{"o", "", {points}, {}, {}});
  const IArchive read = archiveOf(write(archive));
  const ICompoundProperty properties = read.getTop().getChild(0).getProperties();
  EXPECT_FALSE(IP3fArrayProperty(properties, "P").valid());
  // A mismatch does not throw here: the property is invalid and its error log says why.
  EXPECT_FALSE(IP3fArrayProperty(properties, "P").getErrorHandler().getErrorLog().empty());
  // kNoMatching skips the interpretation, so the same data opens as points.
  EXPECT_TRUE(IP3fArrayProperty(properties, "P", kNoMatching).valid());
  EXPECT_TRUE(IV3fArrayProperty(properties, "P").valid());
  // The element type agrees but the extent is 1 instead of 3, which is enough to refuse.
  EXPECT_FALSE(IFloatArrayProperty(properties, "P").valid());
  EXPECT_FALSE(IV3fArrayProperty(properties, "missing").valid());
  EXPECT_FALSE(IInt32Property(properties, "P").valid());
}

TEST(OgawaReader, IndexedAndInlineMetaData) {
  for (const bool indexed : {true, false}) {
    Archive archive;
    archive.indexMetaData = indexed;
    // At 302 bytes the string is over the table's limit of 255, so it is written inline even in
    // the pass that uses the table. That pass therefore mixes both forms in one file.
    const std::string longText = "k=" + std::string(300, 'x');
    archive.top.children.push_back(Object{"a", "schema=AbcGeom_Xform_v3", {scalar<int8_t>("visible", Alembic::Util::kInt8POD, 1, {{1}}, 0, longText)}, {}, {}});
    archive.top.children.push_back(Object{"b", "schema=AbcGeom_Xform_v3", {}, {}, {}});
    const IArchive read = archiveOf(write(archive));
    ASSERT_TRUE(read.valid()) << read.getErrorHandler().getErrorLog();
    // The second object repeats the first one's metadata, so in the indexed pass this covers a
    // string used by more than one object.
    EXPECT_EQ(read.getTop().getChild(1).getMetaData().get("schema"), "AbcGeom_Xform_v3");
    // 300 and not 302, because the key and the equals sign are not part of the value.
    EXPECT_EQ(read.getTop().getChild(0).getProperties().getPropertyHeader(0).getMetaData().get("k").size(), 300u);
  }
}

TEST(OgawaReader, InstancesReadAsTheirSource) {
  Archive archive;
  Object mesh{"mesh", "schema=AbcGeom_PolyMesh_v1", {scalar<int32_t>("id", Alembic::Util::kInt32POD, 1, {{5}})}, {}, {}};
  Object source{"source", "", {}, {mesh}, {}};
  // An instance needs both parts: the metadata flag and the string property holding the path of
  // its source. It has no children of its own.
  Object instance{"copy", "isInstance=1", {stringScalar(".instanceSource", {"/source"})}, {}, {}};
  Object holder{"holder", "", {}, {instance}, {}};
  archive.top.children = {source, holder};
  const IArchive read = archiveOf(write(archive));
  ASSERT_TRUE(read.valid()) << read.getErrorHandler().getErrorLog();
  const IObject copy = objectAt(read, "/holder/copy");
  ASSERT_TRUE(copy.valid());
  EXPECT_TRUE(copy.isInstanceRoot());
  EXPECT_EQ(copy.instanceSourcePath(), "/source");
  // The object's own full name follows the path it was reached by, while its header is the
  // source's and keeps the source path.
  EXPECT_EQ(copy.getFullName(), "/holder/copy");
  EXPECT_EQ(copy.getHeader().getFullName(), "/source");
  const IObject child = copy.getChild("mesh");
  EXPECT_EQ(child.getFullName(), "/holder/copy/mesh");
  EXPECT_TRUE(child.isInstanceDescendant());
  EXPECT_EQ(IInt32Property(child.getProperties(), "id").getValue(), 5);
  // Going up from a descendant leads back to the instance, not to "/source", so paths stay
  // consistent in both directions.
  EXPECT_EQ(child.getParent().getFullName(), "/holder/copy");
}

// `over` layered over `base`; an invalid archive naming the fault when
// they do not merge.
IArchive layered(const Archive& base, const Archive& over) {
  std::string error;
  std::vector<std::shared_ptr<const Alembic::AbcCoreOgawa::ArchiveData>> layers;
  // The order matters: the base goes first, and what a later layer holds wins over it.
  for (const Archive* layer : {&base, &over})
    layers.push_back(Alembic::AbcCoreOgawa::readOgawaArchive("layer", write(*layer), error));
  const auto merged = Alembic::AbcCoreOgawa::layerArchives(layers, error);
  return merged ? IArchive(merged) : IArchive::invalid("layer", error);
}

TEST(OgawaReader, LayeredArchivesMerge) {
  Archive base;
  base.top.children.push_back(Object{"a", "", {scalar<int32_t>("x", Alembic::Util::kInt32POD, 1, {{1}}),
                                               scalar<int32_t>("y", Alembic::Util::kInt32POD, 1, {{2}})}, {}, {}});
  Archive over;
  over.top.children.push_back(Object{"a", "", {scalar<int32_t>("y", Alembic::Util::kInt32POD, 1, {{20}})}, {}, {}});
  over.top.children.push_back(Object{"b", "", {}, {}, {}});
  const IArchive read = layered(base, over);
  ASSERT_TRUE(read.valid()) << read.getErrorHandler().getErrorLog();
  // Two and not three: the objects named "a" in both layers become one, and "b" is added.
  ASSERT_EQ(read.getTop().getNumChildren(), 2u);
  const ICompoundProperty a = read.getTop().getChild("a").getProperties();
  // "x" exists only in the base and must survive the merge, while "y" is replaced by the later
  // layer's value.
  EXPECT_EQ(IInt32Property(a, "x").getValue(), 1);
  EXPECT_EQ(IInt32Property(a, "y").getValue(), 20);
  EXPECT_TRUE(read.getTop().getChild("b").valid());
}

// Each layer numbers its time samplings from 0: a property a later layer
// adds keeps the sampling of its own file, not the one the first layer
// gives the same index.
TEST(OgawaReader, LayeredPropertiesKeepTheirOwnLayersSamplings) {
  Archive base;
  // Index 0 is already taken by the default sampling, so this becomes index 1. The other layer
  // does the same with a different sampling, which makes index 1 ambiguous after the merge.
  base.timeSamplings.push_back(TimeSamplingRecord{1.0 / 24, {0.0}});
  base.top.children.push_back(
      Object{"a", "", {scalar<int32_t>("x", Alembic::Util::kInt32POD, 1, {{1}, {2}, {3}}, 1)}, {}, {}});
  Archive over;
  over.timeSamplings.push_back(TimeSamplingRecord{0.5, {10.0}});
  over.top.children.push_back(
      Object{"a", "", {scalar<int32_t>("y", Alembic::Util::kInt32POD, 1, {{20}, {30}}, 1)}, {}, {}});
  const IArchive read = layered(base, over);
  ASSERT_TRUE(read.valid()) << read.getErrorHandler().getErrorLog();
  const ICompoundProperty a = read.getTop().getChild("a").getProperties();
  const IInt32Property x(a, "x"), y(a, "y");
  // The base's sampling starts at 0 and steps by 1/24, so sample 2 lies at 2/24.
  EXPECT_DOUBLE_EQ(x.getTimeSampling()->getSampleTime(2), 2.0 / 24);
  // The later layer's sampling starts at 10 and steps by 0.5, so sample 1 lies at 10.5.
  EXPECT_DOUBLE_EQ(y.getTimeSampling()->getSampleTime(1), 10.5);
  EXPECT_EQ(x.getValue(ISampleSelector(1.0 / 24)), 2);
  EXPECT_EQ(y.getValue(ISampleSelector(10.5)), 30);
  // The time 1/24 lies before the first sample of "y" at 10, so the read is clamped to sample 0.
  // With the base's sampling it would land on sample 1 and give 30.
  EXPECT_EQ(y.getValue(ISampleSelector(1.0 / 24)), 20);
}

// Damaged archives: each mutation of a good file is refused with a message
// naming what is wrong.
struct Damage {
  const char* name;
  // Edits a fresh copy of the good file in place, and may also shorten it.
  std::function<void(Bytes&)> apply;
  // A piece of the expected error text, not the whole of it.
  const char* message;
};

// The position of the root group is stored at byte 8, right after the signature and version.
uint64_t rootOf(const Bytes& bytes) {
  uint64_t root;
  std::memcpy(&root, bytes.data() + 8, 8);
  return root;
}
// Overwrites eight bytes without growing the file, so the position must leave room for them.
void setU64(Bytes& bytes, uint64_t at, uint64_t value) { std::memcpy(bytes.data() + at, &value, 8); }

TEST(OgawaReader, RefusesDamagedFiles) {
  // The offsets below refer to this layout and are mostly written as block start plus offset in
  // the block: 124 + 13 is the name length of "answer", and 312 + 12 the time per cycle. If the
  // layout changes, they must change with it.
  const Bytes good = handAssembledArchive();
  // Cut to 340 bytes, the file ends before the root at 344; cut to 380, the root's count is there
  // but its six entries would run to 400. Header byte 0x6D sets the size hint bits to 3, and 0x50
  // makes the metadata index 5 where the table is empty. Byte 0x1D says a time sampling index
  // follows, so the 6 meant as the name length is taken for it.
  const std::vector<Damage> damages = {
      {"empty", [](Bytes& b) { b.clear(); }, "shorter than the Ogawa header"},
      {"truncated header", [](Bytes& b) { b.resize(12); }, "shorter than the Ogawa header"},
      {"truncated before the root", [](Bytes& b) { b.resize(340); }, "out of the file"},
      {"truncated in the root", [](Bytes& b) { b.resize(380); }, "child count too large"},
      {"not frozen", [](Bytes& b) { b[5] = 0; }, "not closed"},
      {"version 2", [](Bytes& b) { b[7] = 2; }, "version"},
      {"root past the end", [](Bytes& b) { setU64(b, 8, 4000); }, "out of the file"},
      {"root in the header", [](Bytes& b) { setU64(b, 8, 8); }, "out of the file"},
      {"root is data", [](Bytes& b) { setU64(b, 8, 0x8000000000000158ull); }, "root"},
      {"huge child count", [](Bytes& b) { setU64(b, rootOf(b), 0x1000000000000000ull); }, "child count too large"},
      {"group holding itself", [](Bytes& b) { setU64(b, 168 + 8, 168); }, "reached twice"},
      {"data size past the end", [](Bytes& b) { setU64(b, 40, 1000); }, "past the end"},
      {"data size huge", [](Bytes& b) { setU64(b, 40, ~0ull >> 1); }, "past the end"},
      {"group where data belongs", [](Bytes& b) { setU64(b, 68 + 8, 0x28); }, "group where data was expected"},
      {"bad POD", [](Bytes& b) { b[124 + 8] = 0xE1; }, "POD"},
      {"size hint 3", [](Bytes& b) { b[124 + 8] = 0x6D; }, "size hint"},
      {"extent 0", [](Bytes& b) { b[124 + 9] = 0x0C; }, "extent"},
      {"name past the block", [](Bytes& b) { b[124 + 13] = 60; }, "too short"},
      {"metadata index past the table", [](Bytes& b) { b[124 + 10] = 0x50; }, "metadata index"},
      {"time sampling past the table", [](Bytes& b) { b[124 + 9] = 0x1D; }, "time sampling"},
      {"layout version 1", [](Bytes& b) { b[24] = 1; }, "layout version"},
      {"library too old", [](Bytes& b) { b[36] = 0, b[37] = 0; }, "library version"},
      {"time per cycle 0", [](Bytes& b) { setU64(b, 312 + 12, 0); }, "time per cycle"},
      {"no stored times", [](Bytes& b) { b[312 + 20] = 0; }, "without stored times"},
      {"many stored times", [](Bytes& b) { b[312 + 23] = 0x7F; }, "run past"},
      {"object name with a slash", [](Bytes& b) { b[192 + 13] = '/'; }, "bad name"},
      {"object name length huge", [](Bytes& b) { b[192 + 11] = 0x7F; }, "too short"},
      {"sample shorter than its key", [](Bytes& b) { setU64(b, 40, 8); }, "key"},
      {"metadata without equals", [](Bytes& b) { b[272 + 8 + 18] = 'X'; }, "metadata"},
  };
  // Each case starts from an untouched copy, so the damages never add up. The EXPECT checks let
  // the loop go on after a failure, and the case name is printed to tell which one it was.
  for (const Damage& damage : damages) {
    Bytes bytes = good;
    damage.apply(bytes);
    const IArchive archive = archiveOf(bytes);
    EXPECT_FALSE(archive.valid()) << damage.name;
    // Matching the text matters as much as the refusal: a file turned down for some other reason
    // would leave the intended check untested.
    EXPECT_NE(archive.getErrorHandler().getErrorLog().find(damage.message), std::string::npos)
        << damage.name << ": " << archive.getErrorHandler().getErrorLog();
  }
}

TEST(OgawaReader, RefusesDamagedInstances) {
  const struct {
    std::string source;
    // The three sources are a path that does not exist, the instance's own parent, and the
    // instance itself. Following either of the last two would expand without end, and both are
    // reported as an ancestor.
    const char* message;
  } cases[] = {{"/missing", "not found"}, {"/holder", "ancestor"}, {"/holder/copy", "ancestor"}};
  for (const auto& c : cases) {
    Archive archive;
    Object instance{"copy", "isInstance=1", {stringScalar(".instanceSource", {c.source})}, {}, {}};
    archive.top.children.push_back(Object{"holder", "", {}, {instance}, {}});
    const IArchive read = archiveOf(write(archive));
    EXPECT_FALSE(read.valid()) << c.source;
    EXPECT_NE(read.getErrorHandler().getErrorLog().find(c.message), std::string::npos)
        << read.getErrorHandler().getErrorLog();
  }
  Archive archive;
  // Marked as an instance but without the property that names its source.
  archive.top.children.push_back(Object{"copy", "isInstance=1", {}, {}, {}});
  EXPECT_FALSE(archiveOf(write(archive)).valid());
}

TEST(OgawaReader, RefusesDamagedSamples) {
  // Puts one property into an otherwise good archive and expects opening to fail, so sample faults
  // are found when the archive is opened and not at the first read.
  const auto refuse = [](Property property, const char* message) {
    Archive archive;
    archive.top.children.push_back(Object{"o", "", {std::move(property)}, {}, {}});
    const IArchive read = archiveOf(write(archive));
    EXPECT_FALSE(read.valid()) << message;
    EXPECT_NE(read.getErrorHandler().getErrorLog().find(message), std::string::npos)
        << read.getErrorHandler().getErrorLog();
  };
  // Three bytes where an int32 needs four. The properties here are built directly so that the
  // bytes and dimensions can disagree with the declared type.
  refuse(Property{"s", 1, Alembic::Util::kInt32POD, 1, 0, "", {{Bytes(3), {}}}, {}}, "wrong size");
  refuse(Property{"s", 1, Alembic::Util::kStringPOD, 1, 0, "", {{Bytes{'a', 'b'}, {}}}, {}}, "terminator");
  // Two terminated strings where a scalar of extent 1 holds one.
  refuse(Property{"s", 1, Alembic::Util::kStringPOD, 1, 0, "", {{Bytes{'a', 0, 'b', 0}, {}}}, {}}, "string count");
  // An element is three floats, 12 bytes, so 10 bytes do not make a whole number of them.
  refuse(Property{"a", 2, Alembic::Util::kFloat32POD, 3, 0, "", {{Bytes(10), {}}}, {}}, "whole number");
  // Eight bytes hold two floats, while the dimension claims three.
  refuse(Property{"a", 2, Alembic::Util::kFloat32POD, 1, 0, "", {{Bytes(8), {3}}}, {}}, "differs from its dimensions");
  // Multiplied in 64 bits, the two dimensions wrap around to 1, so the product has to be checked
  // for overflow and not just compared with the element count.
  refuse(Property{"a", 2, Alembic::Util::kFloat32POD, 1, 0, "", {{Bytes(8), {~0ull, ~0ull}}}, {}}, "overflow");
  // Without dimensions the number of strings is unknown, as the byte size does not give it.
  refuse(Property{"a", 2, Alembic::Util::kStringPOD, 1, 0, "", {{stringBytes({"x"}), {}}}, {}}, "without dimensions");
  refuse(Property{"a", 2, Alembic::Util::kStringPOD, 1, 0, "", {{stringBytes({"x"}), {2}}}, {}}, "count differs");
}

TEST(OgawaReader, RefusesObjectsNestedTooDeeply) {
  Archive archive;
  // The pointer stays valid although the vectors grow: each children list gets a single element,
  // and the loop then moves into that element and never appends to an earlier list again.
  Object* at = &archive.top;
  // 300 levels go beyond the nesting the reader accepts. The limit has to be enforced while
  // opening, before anything walks the tree by recursion.
  for (int depth = 0; depth < 300; ++depth) {
    at->children.push_back(Object{"n", "", {}, {}, {}});
    at = &at->children.back();
  }
  const IArchive read = archiveOf(write(archive));
  EXPECT_FALSE(read.valid());
  EXPECT_NE(read.getErrorHandler().getErrorLog().find("nested too deeply"), std::string::npos);
}

}  // namespace
