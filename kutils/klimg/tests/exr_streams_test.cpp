/*
 * Writes small OpenEXR images through the EXR stream classes and compares the pixels with what
 * OpenEXR's own file reader returns. The stream holders own the stream, and the Imf file object
 * built beside them moves its bytes through it. The other tests drive the streams directly, to see
 * that a failed open, a short read and a failed last flush each reach the caller.
 */
#include "kutils/klimg/exr_streams.h"

#include <Iex.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "vector_stream.h"

namespace {

class ExrStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("exr_streams_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const char* name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

// An output file made on its stream, as the writers hold them.
class TestOutputFile : public EXROStreamHolder, public Imf::OutputFile {
 public:
  // The holder must stay first in the base list: bases are built in that order, so stream_ exists
  // before Imf::OutputFile uses it and is destroyed only after the file is done with it.
  TestOutputFile(const char* name, const Imf::Header& header)
      : EXROStreamHolder(name), Imf::OutputFile(stream_, header, 0) {}
  EXROutputStream& stream() { return stream_; }
};

class TestInputFile : public EXRIStreamHolder, public Imf::InputFile {
 public:
  TestInputFile(const char* name, int32_t buffer) : EXRIStreamHolder(name, buffer), Imf::InputFile(stream_, 0) {}
};

void writeGradient(const char* name, int w, int h) {
  Imf::Header header(w, h);
  header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
  std::vector<float> pixels(static_cast<size_t>(w * h));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i);
  auto file = std::make_unique<TestOutputFile>(name, header);
  Imf::FrameBuffer fb;
  fb.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(pixels.data()), sizeof(float), sizeof(float) * w));
  file->setFrameBuffer(fb);
  file->writePixels(h);
}

std::vector<float> readY(Imf::InputFile& in) {
  const Imath::Box2i dw = in.header().dataWindow();
  const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
  std::vector<float> pixels(static_cast<size_t>(w * h));
  Imf::FrameBuffer fb;
  // A slice base is the address of pixel (0, 0), so this layout fits data windows that start at
  // the origin, as Header(w, h) makes them.
  fb.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(pixels.data()), sizeof(float), sizeof(float) * w));
  in.setFrameBuffer(fb);
  in.readPixels(dw.min.y, dw.max.y);
  return pixels;
}

TEST_F(ExrStreams, WrittenThroughTheStreamAndReadBackEitherWay) {
  // Taller than one 512 KiB buffer, so reads and writes cross blocks.
  writeGradient(path("g.exr").c_str(), 300, 600);
  Imf::InputFile plain(path("g.exr").c_str());
  const std::vector<float> a = readY(plain);
  // 300 * 600 = 180000 values, or 720000 bytes. They count up from 0, so the last is 179999, which
  // a float still holds exactly.
  ASSERT_EQ(180000u, a.size());
  EXPECT_EQ(179999.0f, a.back());
  for (int32_t buffer : {0, 4096, 524288}) {
    TestInputFile ours(path("g.exr").c_str(), buffer);
    EXPECT_EQ(a, readY(ours)) << buffer;
  }
}

TEST_F(ExrStreams, FailuresCarryTheStreamText) {
  try {
    EXRInputStream missing(path("none.exr").c_str(), 16);
    FAIL() << "opened a missing file";
  } catch (const Iex::IoExc& e) {
    EXPECT_EQ(0u, std::string(e.what()).rfind("Failed to open EXR file (", 0)) << e.what();
  }
  try {
    EXROutputStream nowhere(path("no/such/dir.exr").c_str());
    FAIL() << "created a file in a missing folder";
  } catch (const Iex::IoExc& e) {
    EXPECT_EQ(0u, std::string(e.what()).rfind("Failed to create EXR file (", 0)) << e.what();
  }
  {
    std::ofstream(path("short.bin")) << "abc";
  }
  EXRInputStream in(path("short.bin").c_str(), 0);
  char buffer[8];
  EXPECT_THROW(in.read(buffer, 8), Iex::IoExc);
}

TEST_F(ExrStreams, CloseReportsTheLastBytesFailingToLand) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXROutputStream out("/dev/full");
  const std::vector<char> bytes(1000, 'x');
  out.write(bytes.data(), static_cast<int>(bytes.size()));  // buffered: no failure yet
  EXPECT_EQ(1000u, out.tellp());
  // /dev/full can be opened but refuses written bytes, so the error first shows when close()
  // flushes. It is returned, not thrown.
  EXPECT_TRUE(static_cast<bool>(out.close()));
}

}  // namespace
