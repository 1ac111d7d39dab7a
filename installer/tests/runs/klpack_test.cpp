// The packer on real programs: a stamped program finds its own payload and
// verifies its trailer, and the klpack tool builds what it is asked for.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "payload_test_support.h"
#include "processes/process.h"
#include "test_paths.h"

using KUtils::PipeSpec;
using KUtils::Process;
using KUtils::RunParams;

namespace {

// Runs a program and gives its standard output.
std::string run(const std::string& program, const std::vector<std::string>& args, int32_t* exitCode = nullptr) {
  PayloadTest::ScratchDir dir;
  RunParams params;
  params.pipes[1].destination = PipeSpec::kFile;
  params.pipes[1].target = dir.file("out");
  Process process;
  EXPECT_FALSE(process.create(("\"" + program + "\"").c_str(), false, args, &params, nullptr));
  EXPECT_EQ(process.wait(Process::kInfinite), 0);
  int32_t code = -1;
  EXPECT_FALSE(process.getExitCode(code));
  if (exitCode) *exitCode = code;
  return PayloadTest::readFile(dir.file("out"));
}

Packer::Bytes fileBytes(const std::string& path) {
  const std::string text = PayloadTest::readFile(path);
  return Packer::Bytes(text.begin(), text.end());
}

TEST(Klpack, AStampedProgramReadsItsOwnPayload) {
  EXPECT_EQ(run(INSTALLER_OFFSET_PROBE, {}), "-1 0\n");
  const Packer::Bytes image = fileBytes(INSTALLER_OFFSET_PROBE);
  ASSERT_FALSE(image.empty());
  Packer::Archive archive;
  archive.first.entries = {{"install.xml", PayloadTest::bytesOf("<Install/>"), {}}};
  archive.second.entries = {{"bin/tool", PayloadTest::bytesOf("tool bytes"), {}}};
  archive.second.stripes = 2;
  PayloadTest::ScratchDir dir;
  for (Packer::Trailer trailer : {Packer::Trailer::V3, Packer::Trailer::Md5Sum}) {
    Packer::Installer installer;
    ASSERT_TRUE(Packer::buildInstaller(image, archive, trailer, PayloadTest::bytesOf("signature"), installer));
    const std::string path = dir.file("setup");
    ASSERT_TRUE(PayloadTest::writeFile(path, installer.bytes));
    ASSERT_EQ(chmod(path.c_str(), 0700), 0);
    EXPECT_EQ(run(path, {"bin/tool"}), std::to_string(installer.payloadOffset) + " 1\ntool bytes\n");
  }
}

TEST(Klpack, TheToolPacksFilesDuplicatesAndNestedArchives) {
  PayloadTest::ScratchDir dir;
  ASSERT_TRUE(PayloadTest::writeFile(dir.file("a"), PayloadTest::bytesOf("alpha")));
  ASSERT_TRUE(PayloadTest::writeFile(dir.file("b"), PayloadTest::bytesOf("beta")));
  int32_t code = -1;
  run(KLPACK_TOOL, {"-raw", "-out", dir.file("nested.bin"), "-second", "inner=" + dir.file("b")}, &code);
  ASSERT_EQ(code, 0);
  run(KLPACK_TOOL,
      {"-image", INSTALLER_OFFSET_PROBE, "-out", dir.file("setup"), "-first", "a=" + dir.file("a"), "-second",
       "b=" + dir.file("b"), "-dup-second", "c=b", "-solid-second", "3", "-embed", "Inner=" + dir.file("nested.bin"),
       "-trailer", "v2"},
      &code);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(chmod(dir.file("setup").c_str(), 0700), 0);
  const std::string out = run(dir.file("setup"), {"c"});
  EXPECT_EQ(out.substr(out.find(' ')), " 1\nbeta\n");
  DecompressManager manager;
  KUtils::ErrorCode error;
  const int64_t offset = std::stoll(out);
  manager.init(error, dir.file("setup").c_str(), offset, 7);
  ASSERT_FALSE(error);
  EXPECT_TRUE(manager.hasFile("a"));
  EXPECT_TRUE(manager.hasInstallation("Inner"));
  // Bad use: no output, unknown option, an image without the field.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-raw"}, {"-raw", "-out", dir.file("x"), "-bogus"}, {"-image", dir.file("a"), "-out", dir.file("x")}}) {
    run(KLPACK_TOOL, args, &code);
    EXPECT_NE(code, 0) << args.back();
  }
}

}  // namespace
