#pragma once
// Installer images for tests that run the real thing: the description and
// payload files written into a scratch folder, packed by klpack onto the
// offset probe program, and programs run for their standard output.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "payload_test_support.h"
#include "processes/process.h"

namespace PayloadTest {

// Runs a program to its end; its standard output.
inline std::string runProgram(const std::string& program, const std::vector<std::string>& args) {
  ScratchDir dir;
  KUtils::RunParams params;
  params.pipes[1].destination = KUtils::PipeSpec::kFile;
  params.pipes[1].target = dir.file("out");
  KUtils::Process process;
  EXPECT_FALSE(process.create(("\"" + program + "\"").c_str(), false, args, &params, nullptr));
  EXPECT_EQ(process.wait(KUtils::Process::kInfinite), 0);
  return readFile(dir.file("out"));
}

// Writes `text` to `path`, making its folders.
inline void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(writeFile(path, Packer::Bytes(text.begin(), text.end())));
}

// Packs `description` as install.xml and `files` (alias to content) with the
// packer `klpack` onto the offset probe `probe`, into work/setup; the payload
// offset the packed program prints, or -1 when it prints none.
inline int64_t packInstaller(const ScratchDir& work, const std::string& klpack, const std::string& probe,
                             const std::string& description, const std::map<std::string, std::string>& files) {
  std::vector<std::string> args = {"-image", probe, "-out", work.file("setup"), "-trailer", "v3"};
  writeText(work.file("in/install.xml"), description);
  args.insert(args.end(), {"-first", "install.xml=" + work.file("in/install.xml")});
  for (const auto& [alias, content] : files) {
    writeText(work.file("in/" + alias), content);
    args.insert(args.end(), {"-second", alias + "=" + work.file("in/" + alias)});
  }
  runProgram(klpack, args);
  EXPECT_EQ(chmod(work.file("setup").c_str(), 0700), 0);
  const std::string offset = runProgram(work.file("setup"), {});
  return offset.empty() ? -1 : std::stoll(offset);
}

}  // namespace PayloadTest
