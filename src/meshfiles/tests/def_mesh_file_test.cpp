// Mesh cache files written whole or frame by frame, opened through the
// mesh file object, and its voxel cache, frames, masks and counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <thread>

#include "kutils/streams/pbuf_stream.h"
#include "kutils/streams/pfile_stream.h"
#include "meshfiles/def_mesh_file.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_sets_data.h"
#include "meshfiles/mesh_voxel.h"
#include "meshfiles_test_support.h"

namespace {

using namespace meshfiles_test;
using namespace KUtils::ChannelId;
using KUtils::DefMeshFile;
using KUtils::MeshBox;
using KUtils::MeshChannel;
using KUtils::MeshVoxel;
using KUtils::VoxelRecord;

// Unit box starting at x, so that boxes 0, 1, 2 lie side by side and box i has its centre at x = i
// + 0.5. The expected file boxes and selection values below are computed from this.
MeshBox boxAt(float x) { return {x, 0, 0, x + 1, 1, 1}; }

// A file removed when the test ends; a file the test wrote as a valid mesh
// cache must read in the independent Python reader first.
struct TempFile {
  // Pass false for `valid` when the test breaks the file on purpose; otherwise the destructor's
  // check in the Python reader would fail the test.
  explicit TempFile(const std::string& name, bool valid = true) : path(tempPath(name)), valid(valid) {}
  // Runs on every way out of the test, also when an ASSERT returns early. An empty read means
  // nothing was written, so there is nothing to check. Tests declare this object before the mesh
  // file they open on the path, so the mesh file is destroyed first and this check and removal
  // come last.
  ~TempFile() {
    if (valid && !readFile(path).empty()) {
      int code = 0;
      const std::string summary = pythonSummary(path, &code);
      EXPECT_EQ(code, 0) << path << ": " << summary;
    }
    std::remove(path.c_str());
  }
  std::string path;
  bool valid;
};

// Voxels whose channel 50 holds 0, 1, ... at boxes x = 0, 1, ..., flags 1.
void addValues(TestMeshSource& source, int32_t count) {
  // Index, value and box position agree: voxel 2 holds 2 and its box starts at x = 2. Tests use
  // this to tell which voxel they were handed.
  for (int32_t i = 0; i < count; ++i) source.add(valueVoxel(i), boxAt(float(i)), KUtils::kVoxelMesh);
}

// Returns the object even when init fails, so callers that care must pass `error`; a caller that
// leaves it out sees a failure only through what the file then answers.
std::unique_ptr<DefMeshFile> open(const std::string& path, KUtils::ErrorCode* error = nullptr) {
  auto file = std::make_unique<DefMeshFile>();
  KUtils::ErrorCode result = file->init(std::vector<KUtils::CharString>{KUtils::CharString(path.c_str())});
  if (error) *error = result;
  return file;
}

// Reads the current frame in index order, releasing each voxel before taking the next, so no use
// is left on the records. A voxel without a value channel shows up as -1, as the quad in the round
// trip test does.
std::vector<int32_t> frameValues(DefMeshFile& file) {
  std::vector<int32_t> values;
  for (int32_t i = 0; i < file.getNumVoxels(); ++i) {
    MeshVoxel* voxel = file.getVoxel(i, nullptr);
    values.push_back(valueOf(voxel));
    file.releaseVoxel(voxel, nullptr);
  }
  return values;
}

// Writes frames of value voxels frame by frame; the values go on counting.
void writeFrames(const std::string& path, const std::vector<int32_t>& perFrame, bool append = false) {
  PFileStream stream;
  ASSERT_FALSE(append ? stream.open(path.c_str(), PFileStream::GenericRead | PFileStream::GenericWrite, 0, 0)
                      : stream.Create(path.c_str(), 0));
  TestMeshSource writer;
  KUtils::ErrorCode error;
  std::unique_ptr<KUtils::MeshWriteContext> context = writer.beginWrite(stream, append, error);
  ASSERT_TRUE(context) << text(error);
  // Appended values start at 100, so a test can tell them from those written first, which count
  // from 0.
  int32_t value = append ? 100 : 0;
  for (size_t f = 0; f < perFrame.size(); ++f) {
    // A frame is begun only between two entries: n entries make n - 1 calls. The first entry goes
    // into whatever frame beginWrite left open, which is what lets an append either add a frame or
    // join the last one.
    if (f) writer.newFrame(*context);
    for (int32_t i = 0; i < perFrame[f]; ++i, ++value) {
      ASSERT_FALSE(writer.writeVoxel(*valueVoxel(value), boxAt(float(value)), KUtils::kVoxelMesh, *context));
    }
  }
  // endWrite takes over the context, so nothing can be written through it afterwards.
  // AnAppendThatStopsLeavesTheOldFile shows what a file holds when this call does not happen.
  ASSERT_FALSE(writer.endWrite(std::move(context)));
}

// The kind follows from the text after the last dot of the file name, compared with case:
// "a.KLMESH" is unknown. A dot in a folder does not count, so "dir.abc/file" is treated like a
// name without extension, which gives 0, as does a trailing dot. Null gives -1.
TEST(MeshFileType, ExtensionsChooseTheKind) {
  const std::pair<const char*, int32_t> cases[] = {
      {"a.klmesh", 0}, {"/x/a.abc", 1}, {"a.KLMESH", -1}, {"a.obj", -1}, {"noextension", 0},
      {"a.", 0},       {nullptr, -1},   {"dir.abc/file", 0}};
  for (const auto& [name, kind] : cases) EXPECT_EQ(KUtils::getMeshFileType(name), kind) << (name ? name : "null");
  EXPECT_TRUE(KUtils::newDefaultMeshFile("scene.klmesh"));
  // getMeshFileKind counts from 1 where getMeshFileType counts from 0: "scene.abc" is type 1 but
  // kind 2, and "x" is type 0 but kind 1. The two numbers must not be mixed.
  EXPECT_EQ(KUtils::newDefaultMeshFile("scene.abc")->getMeshFileKind(), 2);
  EXPECT_FALSE(KUtils::newDefaultMeshFile("scene.obj"));
  EXPECT_EQ(KUtils::newDefaultMeshFile("x")->getMeshFileKind(), 1);
}

TEST(MeshFileWriting, WholeFileMatchesTheGoldenBytes) {
  TestMeshSource source;
  source.add(std::make_unique<MeshVoxel>(), {0, 0, 0, 1, 1, 1}, KUtils::kVoxelMesh);
  TempFile file("golden.klmesh");
  ASSERT_FALSE(source.saveMeshFile(file.path.c_str()));
  EXPECT_EQ(readFile(file.path), goldenFile());
  // The source counts the voxels handed back to it; the one voxel must come back once after it is
  // written.
  EXPECT_EQ(source.released, 1);
}

TEST(MeshFileWriting, WriteErrorsAreReported) {
  TestMeshSource source;
  addValues(source, 2);
  // The sizes stop the write at different points: 3 within the identifier, 11 after identifier and
  // version, 19 after the 8-byte table offset, 40 and 70 within the first and second voxel block,
  // each 28 bytes long. Every one must surface as an error instead of a short file.
  for (int32_t size : {3, 11, 19, 40, 70}) {
    Bytes buffer(static_cast<size_t>(size));
    PBufStream stream;
    stream.setBuffer(buffer.data(), size);
    const KUtils::ErrorCode error = source.writeMeshFile(stream);
    EXPECT_NE(text(error).find("bytes written"), std::string::npos) << size << ": " << text(error);
  }
  EXPECT_TRUE(source.saveMeshFile("/nonexistent-folder/x.klmesh"));
}

TEST(MeshFileWriting, WholeFileRoundTripsThroughTheMeshFile) {
  TestMeshSource source;
  addValues(source, 2);
  // Voxels, boxes and flags are parallel arrays, so the quad must go to the front of all three;
  // missing one would give the value voxels the wrong box or flags.
  source.voxels.insert(source.voxels.begin(), std::make_unique<MeshVoxel>());
  quadVoxel(*source.voxels.front());
  source.boxes.insert(source.boxes.begin(), MeshBox{-1, -2, -3, 4, 5, 6});
  source.flagsOf.insert(source.flagsOf.begin(), KUtils::kVoxelMesh | KUtils::kVoxelHidden);
  TempFile path("whole.klmesh");
  ASSERT_FALSE(source.saveMeshFile(path.path.c_str()));

  int code = 0;
  const std::string summary = pythonSummary(path.path, &code);
  EXPECT_EQ(code, 0) << summary;
  // 0x80000001 is the hidden bit 0x80000000 joined with the mesh bit 1.
  EXPECT_EQ(summary.substr(0, summary.find("channel")),
            "frames 1\nframe 0 voxels 3\nvoxel 0 flags 0x80000001 box -1 -2 -3 4 5 6\n");
  // Two triangles of three 4-byte indices each give two elements of 12 bytes.
  EXPECT_NE(summary.find("channel 1 index 0 flags 0x2 elements 2 x 12"), std::string::npos);

  KUtils::ErrorCode error;
  std::unique_ptr<DefMeshFile> file = open(path.path, &error);
  ASSERT_FALSE(error) << text(error);
  ASSERT_EQ(file->getNumFrames(), 1);
  ASSERT_EQ(file->getNumVoxels(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(file->getVoxelBBox(i), source.boxes[static_cast<size_t>(i)]);
    EXPECT_EQ(file->getVoxelFlags(i), source.flagsOf[static_cast<size_t>(i)]);
  }
  MeshVoxel* quad = file->getVoxel(0, nullptr);
  ASSERT_NE(quad, nullptr);
  // Payloads are compared as bytes, not through the channel flags, because a loaded channel does
  // not own its payload and so differs from the original in the ownership bit.
  for (const MeshChannel& original : source.voxels[0]->channels()) {
    const MeshChannel* back = quad->getChannel(original.id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Bytes(back->data, back->data + back->payloadSize()),
              Bytes(original.data, original.data + original.payloadSize()));
  }
  file->releaseVoxel(quad, nullptr);
  EXPECT_EQ(frameValues(*file), (std::vector<int32_t>{-1, 0, 1}));
  // The hidden voxel is not in the file's box.
  EXPECT_EQ(file->getBBox(), (MeshBox{0, 0, 0, 2, 1, 1}));
}

TEST(MeshFileWriting, FramesAreWrittenOneByOneAndAppended) {
  TempFile path("frames.klmesh");
  writeFrames(path.path, {2, 1});
  Bytes bytes = readFile(path.path);
  // A file written frame by frame ends its table with a voxel count of 0. That end mark is what
  // makes the later append start a new frame.
  EXPECT_EQ(get<uint32_t>(bytes, bytes.size() - 4), 0u);
  int code = 0;
  EXPECT_EQ(pythonSummary(path.path, &code).substr(0, 8), "frames 2");
  std::unique_ptr<DefMeshFile> file = open(path.path);
  ASSERT_EQ(file->getNumFrames(), 2);
  EXPECT_EQ(frameValues(*file), (std::vector<int32_t>{0, 1}));
  file->setCurrentFrame(1.0f);
  EXPECT_EQ(frameValues(*file), (std::vector<int32_t>{2}));
  // Closes the file before the append opens the same path for writing.
  file.reset();

  // Appended after a table ended by 0: a third frame.
  writeFrames(path.path, {1}, true);
  file = open(path.path);
  ASSERT_EQ(file->getNumFrames(), 3);
  file->setCurrentFrame(2.0f);
  EXPECT_EQ(frameValues(*file), (std::vector<int32_t>{100}));
  // The earlier frames must read as before, so the append may add to the table but not disturb the
  // entries already there.
  file->setCurrentFrame(0.0f);
  EXPECT_EQ(frameValues(*file), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(pythonSummary(path.path, &code).substr(0, 8), "frames 3");
  EXPECT_EQ(code, 0);
}

// A file saved whole has no 0 after its table; the table just ends with the file. The last frame
// is therefore still open, and the appended voxel becomes its third: 0, 1, then 100. Compare the
// append above, where the 0 had closed the last frame.
TEST(MeshFileWriting, AppendToAWholeFileJoinsItsFrame) {
  TempFile path("joined.klmesh");
  TestMeshSource source;
  addValues(source, 2);
  ASSERT_FALSE(source.saveMeshFile(path.path.c_str()));
  writeFrames(path.path, {1}, true);
  std::unique_ptr<DefMeshFile> file = open(path.path);
  ASSERT_EQ(file->getNumFrames(), 1);
  EXPECT_EQ(frameValues(*file), (std::vector<int32_t>{0, 1, 100}));
}

// Until endWrite runs, the table offset in the header must still lead to the old, intact table. An
// append that wrote voxel 7 over that table, or moved the offset early, would fail here.
TEST(MeshFileWriting, AnAppendThatStopsLeavesTheOldFile) {
  TempFile path("stopped.klmesh");
  writeFrames(path.path, {2});
  {
    // The inner scope destroys the context and then the stream, in reverse order of declaration,
    // so the file is closed before it is opened again below.
    PFileStream stream;
    ASSERT_FALSE(stream.open(path.path.c_str(), PFileStream::GenericRead | PFileStream::GenericWrite, 0, 0));
    TestMeshSource writer;
    KUtils::ErrorCode error;
    auto context = writer.beginWrite(stream, true, error);
    ASSERT_TRUE(context);
    ASSERT_FALSE(writer.writeVoxel(*valueVoxel(7), boxAt(7), 1, *context));
    // No endWrite: the process stops here.
  }
  std::unique_ptr<DefMeshFile> file = open(path.path);
  ASSERT_EQ(file->getNumFrames(), 1);
  EXPECT_EQ(frameValues(*file), (std::vector<int32_t>{0, 1}));
}

// A write without voxels is a valid file of no frames, not an error. Accessors must then cope with
// index 0 being out of range: empty boxes, flags 0, a null voxel and a release that does nothing.
TEST(MeshFileWriting, AnEmptyWriteOpensWithoutFrames) {
  TempFile path("empty.klmesh");
  writeFrames(path.path, {0});
  KUtils::ErrorCode error;
  std::unique_ptr<DefMeshFile> file = open(path.path, &error);
  ASSERT_FALSE(error);
  EXPECT_EQ(file->getNumFrames(), 0);
  EXPECT_EQ(file->getNumVoxels(), 0);
  EXPECT_EQ(file->getVoxelBBox(0), KUtils::kEmptyMeshBox);
  EXPECT_EQ(file->getVoxelFlags(0), 0u);
  EXPECT_EQ(file->getVoxel(0, nullptr), nullptr);
  file->releaseVoxel(0, nullptr);
  EXPECT_EQ(file->getPrimitiveCount(1), 0u);
  // With no frames there is nothing to wrap the time around, so the current frame stays 0 rather
  // than being computed modulo zero.
  file->setCurrentFrame(3.5f);
  EXPECT_EQ(file->currentFrame(), 0);
  EXPECT_EQ(file->getBBox(), KUtils::kEmptyMeshBox);
}

// Each case alters one field of the golden file, whose layout is identifier and version (bytes 0
// to 10), table offset (11 to 18), an empty voxel block (19 to 22) and the table from 23. Init
// must tell the failures apart by code, since callers read the code and not only the text.
TEST(MeshFileOpening, BadFilesFailWithTheirCodes) {
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t code;
    std::string message;
  };
  std::vector<Case> cases;
  Bytes id = goldenFile();
  id[2] = 'X';
  cases.push_back({"id", id, -2, "Error reading header of input file"});
  Bytes zero = goldenFile();
  std::fill(zero.begin() + 11, zero.begin() + 19, 0);
  cases.push_back({"zero offset", zero, -3, "Error reading table offset"});
  Bytes atEnd = goldenFile();
  // The file is 63 bytes long, so offset 63 is a legal position with nothing behind it. Writing
  // the low byte is enough because the other seven are already zero.
  atEnd[11] = 63;
  cases.push_back({"table at the end", atEnd, -4, "No frame information"});
  Bytes shortTable = goldenFile();
  // Two entries need 2 x 36 = 72 bytes after the count, but only 36 follow.
  shortTable[23] = 2;  // two voxels, one entry
  cases.push_back({"short table", shortTable, -6, "with 2 number of voxels!"});
  Bytes huge = goldenFile();
  // Four bytes of 0x7F make the count 2139062143, which must be refused against the bytes that are
  // there.
  for (int i = 23; i < 27; ++i) huge[i] = 0x7F;
  cases.push_back({"huge count", huge, -6, "with 2139062143 number of voxels!"});
  for (const Case& c : cases) {
    TempFile path("bad.klmesh", false);
    writeFile(path.path, c.bytes);
    KUtils::ErrorCode error;
    // The file object is dropped at once; the error is a separate copy and outlives it.
    open(path.path, &error);
    EXPECT_EQ(error.getErrorCode(0), c.code) << c.what;
    EXPECT_NE(text(error).find(c.message), std::string::npos) << c.what << ": " << text(error);
  }
  KUtils::ErrorCode error;
  open("/nonexistent/none.klmesh", &error);
  EXPECT_EQ(error.getErrorCode(0), -1);
  EXPECT_NE(text(error).find("Cannot open input file \"/nonexistent/none.klmesh\"!"), std::string::npos);
  DefMeshFile file;
  error = file.init(std::vector<KUtils::CharString>{});
  EXPECT_NE(text(error).find("No input file(s)!"), std::string::npos);
}

// Two ways to end a table. With the count at byte 23 set to 0 the table ends before its first
// frame; the untouched golden file has one frame and simply runs out, which must not be taken for
// an error.
TEST(MeshFileOpening, TablesEndAtZeroOrAtTheFileEnd) {
  TempFile path("ends.klmesh");
  Bytes none = goldenFile();
  none[23] = 0;
  writeFile(path.path, none);
  EXPECT_EQ(open(path.path)->getNumFrames(), 0);
  writeFile(path.path, goldenFile());
  EXPECT_EQ(open(path.path)->getNumFrames(), 1);
}

TEST(MeshVoxelCache, VoxelsAreSharedAndFreedWithTheLastUser) {
  TempFile path("cache.klmesh");
  TestMeshSource source;
  addValues(source, 3);
  ASSERT_FALSE(source.saveMeshFile(path.path.c_str()));
  std::unique_ptr<DefMeshFile> file = open(path.path);
  uint64_t first = 0;
  // Starts at 7 to prove that a second user is told 0: the bytes are reported to the user who
  // brought the voxel in.
  uint64_t second = 7;
  MeshVoxel* a = file->getVoxel(1, &first);
  MeshVoxel* b = file->getVoxel(1, &second);
  EXPECT_EQ(a, b);
  EXPECT_EQ(valueOf(a), 1);
  EXPECT_EQ(first, a->getMemoryFootprint());
  EXPECT_EQ(first, 1568u + 28);
  EXPECT_EQ(second, 0u);
  // The low bits count the users, here 2, and the two top bits are set while a loaded voxel is in
  // use. Releasing reports 0 bytes until the last user leaves, who is told the full 1568 + 28 =
  // 1596; then the word and the pointer are both cleared.
  EXPECT_EQ(file->record(1)->useWord.load(), 0xC0000002u);
  file->releaseVoxel(a, &first);
  EXPECT_EQ(first, 0u);
  file->releaseVoxel(1, &second);
  EXPECT_EQ(second, 1568u + 28);
  EXPECT_EQ(file->record(1)->useWord.load(), 0u);
  EXPECT_EQ(file->record(1)->voxel.load(), nullptr);

  file->setKeepReleased(true);
  MeshVoxel* kept = file->getVoxel(2, nullptr);
  file->releaseVoxel(kept, nullptr);
  // When released voxels are kept, the last release clears the count and the 0x40000000 bit but
  // leaves 0x80000000, so the voxel stays loaded without users. Taking it again returns the same
  // pointer and reports its 1596 bytes anew.
  EXPECT_EQ(file->record(2)->useWord.load(), 0x80000000u);
  uint64_t again = 0;
  EXPECT_EQ(file->getVoxel(2, &again), kept);
  EXPECT_EQ(again, 1568u + 28);
  EXPECT_EQ(file->record(2)->useWord.load(), 0xC0000001u);
  file->releaseVoxel(2, nullptr);
  // Turning keeping off does not free what is already kept: the word still reads 0x80000000. It is
  // turning it on again that drops the unused voxels, so the second call is not a mere restoring
  // of the setting.
  file->setKeepReleased(false);
  EXPECT_EQ(file->record(2)->useWord.load(), 0x80000000u);
  file->setKeepReleased(true);
  EXPECT_EQ(file->record(2)->useWord.load(), 0u);
  EXPECT_EQ(file->record(2)->voxel.load(), nullptr);
}

struct RecordingSink final : KUtils::MeshErrorSink {
  void voxelLoadFailed(const KUtils::ErrorCode& error) override { messages.push_back(text(error)); }
  std::vector<std::string> messages;
};

TEST(MeshVoxelCache, FailedLoadsReportAndTryAgain) {
  TempFile path("broken.klmesh", false);
  TestMeshSource source;
  addValues(source, 4);
  ASSERT_FALSE(source.saveMeshFile(path.path.c_str()));
  Bytes bytes = readFile(path.path);
  // Voxel 3's block offset points past the file.
  const size_t table = get<uint64_t>(bytes, 11);
  // The zeros added at the end close the table by a count of 0, so the bytes after the last entry
  // are not a frame.
  put<uint64_t>(bytes, 0);
  // Skips the 4-byte voxel count and three entries of 36 bytes (8 of offset, 24 of box, 4 of
  // flags) to reach voxel 3's offset, which becomes 0xFFFFFF, far beyond this small file. The
  // table itself stays readable, so opening succeeds and only the load fails.
  std::memcpy(bytes.data() + table + 4 + 36 * 3, "\xff\xff\xff\x00\x00\x00\x00\x00", 8);
  writeFile(path.path, bytes);
  std::unique_ptr<DefMeshFile> file = open(path.path);
  // The second round shows that a failure is not remembered: the use word goes back to 0, and the
  // next call loads, and fails, afresh.
  for (int attempt = 0; attempt < 2; ++attempt) {
    KUtils::ErrorCode error;
    EXPECT_EQ(file->getVoxel(3, nullptr, nullptr, error), nullptr);
    EXPECT_NE(text(error).find("Error loading voxel 3 for mesh file \"" + path.path + "\""), std::string::npos)
        << text(error);
    EXPECT_EQ(file->record(3)->useWord.load(), 0u);
  }
  RecordingSink sink;
  // The overload without an error argument has no other way to report, so it goes through the
  // sink. One message is expected because the two attempts above came before the sink was set.
  file->setErrorSink(&sink);
  EXPECT_EQ(file->getVoxel(3, nullptr), nullptr);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_NE(sink.messages[0].find("Error loading mesh voxel"), std::string::npos);
  EXPECT_EQ(valueOf(file->getVoxel(2, nullptr)), 2);
}

// Every thread gets and releases voxels at random; each hands back the
// voxel of its index.
void hammer(DefMeshFile& file, int32_t voxels, bool keep, std::vector<const MeshVoxel*>& seen) {
  std::vector<std::thread> threads;
  // One slot per thread, so workers count failures without a lock; the expectations run after the
  // join, on the calling thread.
  std::vector<int> wrong(8, 0);
  std::vector<std::vector<const MeshVoxel*>> seenBy(8, std::vector<const MeshVoxel*>(static_cast<size_t>(voxels)));
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Seeding by thread number repeats the same indices on each run; the interleaving of the
      // threads still varies.
      std::mt19937 random(static_cast<unsigned>(t));
      for (int n = 0; n < 10000; ++n) {
        const int32_t index = static_cast<int32_t>(random() % static_cast<unsigned>(voxels));
        MeshVoxel* voxel = file.getVoxel(index, nullptr);
        if (valueOf(voxel) != index) ++wrong[static_cast<size_t>(t)];
        // Pointers can be compared only if voxels are kept. Otherwise a voxel may be freed by its
        // last user and loaded again at another address, which is no error.
        if (keep && voxel) {
          const MeshVoxel*& first = seenBy[static_cast<size_t>(t)][static_cast<size_t>(index)];
          if (first && first != voxel) ++wrong[static_cast<size_t>(t)];
          first = voxel;
        }
        file.releaseVoxel(index, nullptr);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << t;
    for (int32_t i = 0; i < voxels; ++i) {
      const MeshVoxel* voxel = seenBy[static_cast<size_t>(t)][static_cast<size_t>(i)];
      if (!voxel) continue;
      // The first thread that saw a voxel sets the pointer the others must match; two pointers for
      // one index would mean that two threads both loaded it.
      if (!seen[static_cast<size_t>(i)]) seen[static_cast<size_t>(i)] = voxel;
      EXPECT_EQ(seen[static_cast<size_t>(i)], voxel) << "voxel " << i << " was loaded twice";
    }
  }
}

TEST(MeshVoxelCacheConcurrency, ManyThreadsShareTheVoxels) {
  TempFile path("threads.klmesh");
  TestMeshSource source;
  addValues(source, 16);
  ASSERT_FALSE(source.saveMeshFile(path.path.c_str()));
  for (bool keep : {false, true}) {
    std::unique_ptr<DefMeshFile> file = open(path.path);
    file->setKeepReleased(keep);
    std::vector<const MeshVoxel*> seen(16);
    hammer(*file, 16, keep, seen);
    for (int32_t i = 0; i < 16; ++i) {
      const uint32_t word = file->record(i)->useWord.load();
      // Once all threads are done no use may remain. A kept voxel shows just its loaded bit, and a
      // lost or doubled count would leave other bits behind.
      EXPECT_EQ(word, keep ? 0x80000000u : 0u) << i;
      EXPECT_EQ(file->record(i)->voxel.load() != nullptr, keep) << i;
    }
  }
}

TEST(MeshFileFrames, TimeSelectsFrameAndFraction) {
  TempFile path("five.klmesh");
  writeFrames(path.path, {1, 1, 1, 1, 1});
  std::unique_ptr<DefMeshFile> file = open(path.path);
  // Time wraps around the five frames and rounds down: 7.25 is frame 7 - 5 = 2 with 0.25 left, and
  // -0.5 lies in frame 4, half way. For -1e-9 the remainder rounds to a whole frame in float, so
  // the fraction must come out as 0 and not 1.
  const std::tuple<float, int32_t, float> cases[] = {
      {7.25f, 2, 0.25f}, {-0.5f, 4, 0.5f}, {0.0f, 0, 0.0f}, {-1e-9f, 4, 0.0f}, {5.0f, 0, 0.0f}};
  for (const auto& [time, frame, fraction] : cases) {
    file->setCurrentFrame(time);
    EXPECT_EQ(file->currentFrame(), frame) << time;
    EXPECT_NEAR(file->frameFraction(), fraction, 1e-6) << time;
  }
  file->setCurrentFrame(3.0f);
  EXPECT_EQ(frameValues(*file), (std::vector<int32_t>{3}));
}

struct AxisCamera final : KUtils::MeshViewObject {
  // Adding the fourth component makes its value visible: the test expects 25 for a centre at x =
  // 2.5, so it has to be 0; a 1 there would give 26.
  float selectionValue(const float centre[4]) const override { return centre[0] * 10.0f + centre[3]; }
  void viewParameters(uint8_t, float&, float&, float*) const override {}
};

TEST(MeshFileFrames, SelectionValuesComeFromTheViewAtTheBoxCentres) {
  TempFile path("selection.klmesh");
  TestMeshSource source;
  addValues(source, 3);
  ASSERT_FALSE(source.saveMeshFile(path.path.c_str()));
  std::unique_ptr<DefMeshFile> file = open(path.path);
  const AxisCamera camera;
  file->setSelectionValues(&camera);
  for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(file->record(i)->selectionValue, (float(i) + 0.5f) * 10.0f);
  // The value passes from the record to the voxel when it is loaded, where it can choose the
  // preview level, so it has to be set before the voxel is taken.
  EXPECT_FLOAT_EQ(file->getVoxel(2, nullptr)->selectionValue, 25.0f);
  file->releaseVoxel(2, nullptr);
}

TEST(MeshFileMasks, VisibilityMaskHidesVoxels) {
  TempFile path("mask.klmesh");
  TestMeshSource source;
  addValues(source, 3);
  ASSERT_FALSE(source.saveMeshFile(path.path.c_str()));
  std::unique_ptr<DefMeshFile> file = open(path.path);
  // A mask of two bits does not fit three voxels and is ignored: voxel 0 stays visible although
  // its bit is clear.
  KUtils::MeshBitSet few = KUtils::MeshBitSet::ofSize(2);
  file->setVisibilityMask(few);
  EXPECT_EQ(file->getVoxelFlags(0), 1u);
  KUtils::MeshBitSet mask = KUtils::MeshBitSet::ofSize(3);
  mask.set(1);
  file->setVisibilityMask(mask);
  EXPECT_EQ(file->getVoxelFlags(0), 0x80000001u);
  EXPECT_EQ(file->getVoxelFlags(1), 1u);
  // Hidden voxels do not count towards the box, so it shrinks to that of voxel 1.
  EXPECT_EQ(file->getBBox(), boxAt(1));
  EXPECT_EQ(*file->getTag(), -1);
  const int32_t tag = 12;
  file->setTag(&tag);
  EXPECT_EQ(*file->getTag(), 12);
  file->setRecords({KUtils::MeshObjectRecord{1}, KUtils::MeshObjectRecord{2}});
  ASSERT_EQ(file->getNumRecords(), 2);
  EXPECT_EQ(file->getRecord(1)[0], 2);
  // Without a table an index maps to itself. With {4, 5, 6} index 1 gives 5, and indices outside
  // the table, such as 3 or -1, give 0.
  EXPECT_EQ(file->remapIndex(5), 5);
  file->setIndexRemap({4, 5, 6});
  EXPECT_EQ(file->remapIndex(1), 5);
  EXPECT_EQ(file->remapIndex(3), 0);
  EXPECT_EQ(file->remapIndex(-1), 0);
}

// Mesh voxels with triangle counts, instance lists and flags.
std::unique_ptr<MeshVoxel> meshVoxel(int32_t triangles, std::vector<int32_t> instances = {}) {
  auto voxel = std::make_unique<MeshVoxel>();
  std::vector<MeshChannel> channels;
  channels.push_back(channelOfValues<float>(kVertices, 12, {0, 0, 0, 1, 0, 0, 0, 1, 0}, 1, 1));
  std::vector<int32_t> indices;
  for (int32_t t = 0; t < triangles; ++t) indices.insert(indices.end(), {0, 1, 2});
  channels.push_back(channelOfValues<int32_t>(kTriangles, 12, indices, 0, 2));
  if (!instances.empty()) channels.push_back(channelOfValues<int32_t>(kInstances, 4, instances));
  voxel->setChannels(std::move(channels));
  return voxel;
}

TEST(MeshFileCounts, PrimitivesCountInstances) {
  TempFile path("instances.klmesh");
  TestMeshSource source;
  using namespace KUtils;
  source.add(meshVoxel(2, {1, 2, 9}), boxAt(0), kVoxelMesh | kVoxelHasInstances);
  source.add(meshVoxel(2), boxAt(1), kVoxelMesh | kVoxelIsInstance);
  source.add(meshVoxel(2), boxAt(2), kVoxelMesh | kVoxelIsInstance);
  source.add(meshVoxel(1), boxAt(3), kVoxelMesh);
  source.add(meshVoxel(3, {1}), boxAt(4), kVoxelMesh | kVoxelHasInstances);
  ASSERT_FALSE(source.saveMeshFile(path.path.c_str()));
  KUtils::MeshBitSet mask = KUtils::MeshBitSet::ofSize(5);
  mask.set(0);
  mask.set(1);
  // Counting must give the same answer whether voxel 0 is already in use or has to be read for the
  // count. The mask is set first because hidden instances are left out.
  for (bool loaded : {false, true}) {
    std::unique_ptr<DefMeshFile> file = open(path.path);
    file->setVisibilityMask(mask);
    MeshVoxel* held = loaded ? file->getVoxel(0, nullptr) : nullptr;
    // Voxel 0: itself and instance 1 (2 is hidden, 9 names none) = 2 x 2;
    // voxel 4, hidden: its visible instance 1 = 1 x 3; 3 hidden, alone.
    EXPECT_EQ(file->getPrimitiveCount(kVoxelMesh), 7u) << loaded;
    EXPECT_EQ(file->getPrimitiveCount(kVoxelHair), 0u);
    // The record holds the voxel's own two triangles, not the product with its instances; the
    // instance count of 1 covers just the visible one.
    EXPECT_EQ(file->record(0)->primitiveCount, 2);
    EXPECT_EQ(file->record(0)->instanceCount, 1);
    if (held) file->releaseVoxel(held, nullptr);
  }
}

TEST(MeshFileVelocities, LastAnsweringVoxelDecides) {
  using namespace KUtils;
  auto moving = [] {
    auto voxel = meshVoxel(1);
    voxel->channels().push_back(channelOfValues<float>(kVelocities, 12, {0, 0, 1, 0, 0, 1, 0, 0, 1}, 1, 1));
    return voxel;
  };
  struct Case {
    bool withPreview;
    int32_t previewFlag;
    bool expected;
  };
  // Voxel 1 has no velocities, yet the first case is true: a voxel lacking the channel gives no
  // answer instead of a no. A preview voxel does answer through its flag, and being last it
  // overrules voxel 0.
  for (const Case& c : {Case{false, 0, true}, Case{true, 0, false}, Case{true, 1, true}}) {
    TempFile path("velocities.klmesh");
    TestMeshSource source;
    source.add(moving(), boxAt(0), kVoxelMesh);
    source.add(meshVoxel(1), boxAt(1), kVoxelMesh);
    if (c.withPreview) {
      auto preview = meshVoxel(1);
      for (int32_t i = 0; i < 3; ++i) preview->channels().push_back(channelOfValues<int32_t>(60 + i, 4, {i}));
      preview->channels().push_back(channelOfValues<int32_t>(kPreviewVelocities, 4, {c.previewFlag}));
      source.add(std::move(preview), boxAt(2), kVoxelMesh | kVoxelPreview);
    }
    ASSERT_FALSE(source.saveMeshFile(path.path.c_str()));
    std::unique_ptr<DefMeshFile> file = open(path.path);
    auto* velocities = static_cast<MeshFileHasVelocitiesChannelInterface*>(
        file->getInterface(MeshFileHasVelocitiesChannelInterface::kInterfaceId));
    ASSERT_NE(velocities, nullptr);
    EXPECT_STREQ(velocities->getInterfaceName(), "LARGE_CONST(0x2023061201)");
    // Starts as the opposite of the expected answer, so a call that leaves it untouched fails.
    bool has = !c.expected;
    EXPECT_FALSE(velocities->checkHasVelocities(has));
    EXPECT_EQ(has, c.expected) << c.withPreview << " " << c.previewFlag;
  }
}

struct NameResolver final : KUtils::MeshObjectResolver {
  KUtils::MeshObjectRecord resolveObject(const char* name) override {
    // The record starts zeroed and takes at most 16 bytes of the name, so a short name such as
    // "cup" is followed by a zero and can be read back as a string.
    KUtils::MeshObjectRecord record{};
    std::memcpy(record.data(), name, std::min<size_t>(std::strlen(name), 16));
    return record;
  }
};

TEST(MeshFilePreview, ObjectRecordsValueAndMasksComeFromThePreviewVoxel) {
  TempFile path("preview.klmesh");
  KUtils::DefaultMeshSetsData sets;
  sets.setObjectName(0, "teapot");
  sets.setObjectName(1, "cup");
  const Bytes payload = sets.serialize();
  auto preview = meshVoxel(3);
  preview->channels().push_back(channelOf(kSetsData, static_cast<uint32_t>(payload.size()), payload, 0, 0x20));
  preview->channels().push_back(channelOfValues<float>(kPreviewValue, 4, {2.5f}));
  TestMeshSource source;
  source.add(meshVoxel(1), boxAt(0), KUtils::kVoxelMesh);
  source.add(std::move(preview), boxAt(1), KUtils::kVoxelMesh | KUtils::kVoxelPreview);
  ASSERT_FALSE(source.saveMeshFile(path.path.c_str()));
  std::unique_ptr<DefMeshFile> file = open(path.path);
  EXPECT_EQ(file->getObjectRecord(1), KUtils::MeshObjectRecord{}) << "no resolver";
  file->setCurrentFrame(0.0f);
  NameResolver resolver;
  file->setObjectResolver(&resolver);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->getObjectRecord(1).data())), "cup");
  EXPECT_EQ(file->getObjectRecord(7), KUtils::MeshObjectRecord{});
  float value = 0.0f;
  file->getPreviewValue(&value);
  EXPECT_EQ(value, 2.5f);
  // The lookups above take the preview voxel for themselves and must give it back; a use left
  // behind would show here.
  EXPECT_EQ(file->record(1)->useWord.load(), 0u);

  KUtils::MeshBitSet faces = KUtils::MeshBitSet::ofSize(3);
  // Only triangle 2 of 3 is kept, so the voxel found next must hold one triangle. findPreviewVoxel
  // hands out a use like getVoxel, which is why it is released.
  faces.set(2);
  file->setPreviewTriangleMask(faces);
  MeshVoxel* filtered = file->findPreviewVoxel();
  ASSERT_NE(filtered, nullptr);
  EXPECT_EQ(filtered->getChannel(kTriangles)->numElements, 1u);
  file->releaseVoxel(filtered, nullptr);
}

}  // namespace
