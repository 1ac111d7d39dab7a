#include "kutils/processes/crash_dump.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kutils/files/temp_files.h"

// Exported (the test executable exports its dynamic symbols), so the report
// can name it.
namespace CrashDumpFixture {
[[gnu::noinline, gnu::visibility("default")]] int readFrom(const volatile int* p) { return *p; }
}  // namespace CrashDumpFixture

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

// Every case runs in a forked child: a process writes one report only.
class CrashDump : public ::testing::Test {
 protected:
  void SetUp() override {
    m_name = "kutils_crash_test_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Read before forking, so parent and child agree on the folder.
    m_path = std::string(KUtils::getTempFolder()) + m_name + ".dmp";
    unlink(m_path.c_str());
  }
  void TearDown() override { unlink(m_path.c_str()); }

  struct Child {
    int status;
    std::string output;  // what the child wrote to standard output
  };

  // Runs `body` in a child with standard output captured; the child exits
  // with 0 when `body` returns.
  static Child run(const std::function<void()>& body) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipeFds[0]);
      dup2(pipeFds[1], STDOUT_FILENO);
      body();
      _exit(0);
    }
    close(pipeFds[1]);
    Child child{0, {}};
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) child.output.append(buffer, n);
    close(pipeFds[0]);
    EXPECT_EQ(waitpid(pid, &child.status, 0), pid);
    return child;
  }

  std::string announcement() const { return "Writing crash dump to \"" + m_path + "\"\n"; }

  std::string m_name;
  std::string m_path;
};

TEST_F(CrashDump, SegmentationFaultWritesReport) {
  // A page that exists but cannot be read: a real fault at a known address.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  const std::string name = m_name;
  const Child child = run([&] {
    KUtils::installCrashHandler(name.c_str());
    CrashDumpFixture::readFrom(static_cast<const int*>(page));
  });
  munmap(page, 4096);

  ASSERT_TRUE(WIFSIGNALED(child.status)) << "status " << child.status;
  EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
  EXPECT_EQ(child.output, announcement());
  const std::string report = readFile(m_path);
  EXPECT_NE(report.find("Signal: 11 (SIGSEGV)"), std::string::npos) << report;
  EXPECT_NE(report.find("Address: " + hex(page) + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find("CrashDumpFixture::readFrom(int const volatile*)+0x"), std::string::npos)
      << report;
}

TEST_F(CrashDump, AbortWritesReportAndStillAborts) {
  const std::string name = m_name;
  const Child child = run([&] {
    KUtils::installCrashHandler(name.c_str());
    std::abort();
  });
  ASSERT_TRUE(WIFSIGNALED(child.status));
  EXPECT_EQ(WTERMSIG(child.status), SIGABRT);
  EXPECT_NE(readFile(m_path).find("Signal: 6 (SIGABRT)"), std::string::npos);
}

TEST_F(CrashDump, OnlyTheFirstCallWrites) {
  const std::string name = m_name, path = m_path;
  const Child child = run([&] {
    if (KUtils::writeCrashDump(nullptr, nullptr, name.c_str()) != 1) _exit(2);
    if (access(path.c_str(), F_OK) != 0) _exit(3);
    unlink(path.c_str());
    if (KUtils::writeCrashDump(nullptr, nullptr, name.c_str()) != 1) _exit(4);
    if (access(path.c_str(), F_OK) == 0) _exit(5);
  });
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
  EXPECT_EQ(child.output, announcement());
}

TEST_F(CrashDump, CrashAfterAnEarlierReportStillEndsTheProcess) {
  const std::string name = m_name;
  const Child child = run([&] {
    KUtils::writeCrashDump(nullptr, nullptr, name.c_str());
    KUtils::installCrashHandler(name.c_str());
    std::abort();
  });
  ASSERT_TRUE(WIFSIGNALED(child.status));
  EXPECT_EQ(WTERMSIG(child.status), SIGABRT);
  EXPECT_EQ(child.output, announcement());
  EXPECT_NE(readFile(m_path).find("Signal: none"), std::string::npos);
}

TEST_F(CrashDump, UncreatableFileIsSkipped) {
  m_name += "_missing_folder/report";
  m_path = std::string(KUtils::getTempFolder()) + m_name + ".dmp";
  const std::string name = m_name;
  const Child child = run([&] {
    if (KUtils::writeCrashDump(nullptr, nullptr, name.c_str()) != 1) _exit(2);
  });
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
  EXPECT_EQ(child.output, announcement());
}

TEST_F(CrashDump, ReplacesSymbolicLinkInsteadOfFollowingIt) {
  const std::string victim = m_path + ".victim";
  std::ofstream(victim) << "keep me";
  ASSERT_EQ(symlink(victim.c_str(), m_path.c_str()), 0);
  const std::string name = m_name;
  const Child child = run([&] { KUtils::writeCrashDump(nullptr, nullptr, name.c_str()); });
  EXPECT_EQ(readFile(victim), "keep me");
  struct stat st;
  ASSERT_EQ(lstat(m_path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(readFile(m_path).find("Signal: none"), std::string::npos);
  unlink(victim.c_str());
}

class CrashDumpConcurrency : public CrashDump {};

TEST_F(CrashDumpConcurrency, ConcurrentCallsWriteOneReport) {
  const std::string name = m_name;
  const Child child = run([&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] { KUtils::writeCrashDump(nullptr, nullptr, name.c_str()); });
    }
    for (auto& t : threads) t.join();
  });
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(child.output, announcement());
}

}  // namespace
