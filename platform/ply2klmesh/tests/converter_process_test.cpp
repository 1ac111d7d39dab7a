// The converter started as the conversion dialog starts it, on inputs that
// would hold it for good or take the machine: a PLY header of a few hundred
// bytes that claims two billion vertices, and a pipe named as the source.
// Each run ends by itself, with its reason, at the cost of an ordinary
// file's conversion.
//
// In the plain build: the converter runs under an address-space limit of its
// own, which the sanitizers' shadow memory does not run under.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

struct ConverterRun {
  int code = -1;       // the exit code; -1 when a signal ended it
  std::string output;  // its standard output and error
  double processorSeconds = 0;  // user and system, which other work on the machine does not stretch
};

// Runs the converter on `arguments` with 2 GiB of address space and 60
// seconds of processor time at most. The 60 s alarm only ends a converter
// that would wait for good, by a signal the run's exit code shows.
ConverterRun runConverterProcess(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  EXPECT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], 1);
    ::dup2(pipeEnds[1], 2);
    ::close(pipeEnds[0]);
    const rlimit memory{rlim_t{2} << 30, rlim_t{2} << 30};
    ::setrlimit(RLIMIT_AS, &memory);
    // A converter waiting on a pipe takes no processor time: the alarm ends
    // it as well.
    const rlimit cpu{60, 60};
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::alarm(60);
    std::vector<char*> argv{const_cast<char*>(PLY2KLMESH)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(PLY2KLMESH, argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  ConverterRun run;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof(buffer))) > 0;) run.output.append(buffer, got);
  ::close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  run.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class ConverterProcess : public testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("ply2klmesh_process_" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string at(const char* name) const { return (folder / name).string(); }
  // The converter's run on an ordinary PLY of one triangle.
  ConverterRun ordinaryRun() const {
    const std::string ply = at("ordinary.ply");
    std::ofstream(ply) << "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                          "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                          "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    const ConverterRun run = runConverterProcess({ply, at("ordinary.klmesh")});
    EXPECT_EQ(run.code, 0) << run.output;
    return run;
  }
  fs::path folder;
};

TEST_F(ConverterProcess, APlyHeaderClaimingMoreThanItsBytesIsRefusedAtOnce) {
  const std::string ply = at("claims.ply");
  {
    std::ofstream file(ply, std::ios::binary);
    file << "ply\nformat binary_little_endian 1.0\ncomment a scanner's export\n"
            "element vertex 2000000000\nproperty float x\nproperty float y\nproperty float z\n"
            "property float nx\nproperty float ny\nproperty float nz\n"
            "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    // One face of three corners, and nothing of the vertices claimed.
    const unsigned char face[13] = {3, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    file.write(reinterpret_cast<const char*>(face), sizeof(face));
    file << std::string(280 - static_cast<size_t>(file.tellp()), '\0');
  }
  ASSERT_EQ(fs::file_size(ply), 280u);
  const double ordinarySeconds = ordinaryRun().processorSeconds;
  const ConverterRun run = runConverterProcess({ply, at("claims.klmesh")});
  EXPECT_EQ(run.code, 1) << run.output;
  // Refused before a table is sized from the claim: what the triangle's
  // conversion costs, where reading on fills gigabytes.
  EXPECT_LT(run.processorSeconds, 5 * ordinarySeconds) << "the triangle's took " << ordinarySeconds << " s";
  const std::string reason = ply + " not read: its header claims 2000000000 vertex entries of at least 24 bytes each";
  const size_t said = run.output.find(reason);
  EXPECT_NE(said, std::string::npos) << run.output;
  // Once, however many of Assimp's readers ask for the file.
  EXPECT_EQ(run.output.find(reason, said + 1), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(at("claims.klmesh")));
}

// A pipe with a writer that never writes: the converter refuses it instead
// of waiting for its end (which the alarm would end by a signal).
TEST_F(ConverterProcess, APipeAsTheSourceIsRefusedAtOnce) {
  for (const char* name : {"pipe.ply", "pipe.obj"}) {
    const std::string pipe = at(name);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const ConverterRun run = runConverterProcess({pipe, at("pipe.klmesh")});
    ::close(writer);
    EXPECT_EQ(run.code, 1) << name << run.output;
    EXPECT_NE(run.output.find("Failed to read " + pipe + ": not a regular file"), std::string::npos) << run.output;
  }
}

}  // namespace
