/*
 * Exercises the kldx log functions, the byte-size and HRESULT texts, and the Direct3D error report
 * against a software device. The plain log tests install a LogCapture, call one or more log
 * functions and compare the captured text and level. The D3DReport fixture adds a device and a
 * message box handler that records boxes instead of showing them. Its tests prepare removal data
 * on the device first, then trigger the report, because the report reads what the device holds at
 * that moment. Process-wide settings changed by a test are put back in TearDown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/d3d12.h"
#include "gpu/testing.h"
#include "kldx/d3d/com/d3d_report.h"
#include "kldx/render_log.h"
#include "render_log_capture.h"
#include "win32/message_text.h"

namespace {

using kldx_test::LogCapture;

// The lengths bracket the cut: at most 1022 characters survive, then comes the newline. 1022
// passes whole, while 1023 and 5000 both shrink to 1022. An empty text is the exception to the
// added newline: it is delivered as an empty line entry.
TEST(RenderLog, LongTextsAreCutAndEveryTextEndsInOneNewline) {
  struct Case {
    int length;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, ""},
      {1, "x\n"},
      {1022, std::string(1022, 'x') + "\n"},
      {1023, std::string(1022, 'x') + "\n"},
      {5000, std::string(1022, 'x') + "\n"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    kldx::logWarning("%s", std::string(c.length, 'x').c_str());
    // Stops the test when nothing was captured, since indexing an empty list below would be
    // undefined.
    ASSERT_EQ(log.lines().size(), 1u) << c.length;
    EXPECT_EQ(log.lines()[0].text, c.expected) << c.length;
    EXPECT_EQ(log.lines()[0].level, kldx::LogWarning);
  }
}

TEST(RenderLog, LevelsAndSinksWithoutCallback) {
  LogCapture log;
  kldx::logDev("a%d", 1);
  kldx::logInfo("b");
  kldx::logError("c");
  kldx::LogSink::logMessage(&kldx::globalLogSink, 4, "d %s", "e");
  // A default-constructed sink has no callback, so its message goes nowhere. The count of four
  // below proves that it did not fall through to the global sink.
  const kldx::LogSink silent;
  kldx::LogSink::logError(&silent, "dropped");
  ASSERT_EQ(log.lines().size(), 4u);
  // Entries stand in call order, and the level numbers are spelled out as integers, so renumbering
  // the levels fails here.
  const std::vector<std::pair<std::string, int>> expected = {{"a1\n", 1}, {"b\n", 2}, {"c\n", 8}, {"d e\n", 4}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log.lines()[i].text, expected[i].first);
    EXPECT_EQ(log.lines()[i].level, expected[i].second);
  }
}

TEST(RenderLog, FormatErrorDeliversAnEmptyTerminatedText) {
  LogCapture log;
  // A lone surrogate cannot be converted in the C locale: vsnprintf fails.
  const wchar_t invalid[] = {static_cast<wchar_t>(0xD800), 0};
  kldx::logError("%ls", invalid);
  // The failed format still produces one entry, and it gets no newline, just like an empty text.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, "");
}

// The two unit bounds differ. 1048576 already switches to M, but 1073741824 still prints as
// 1024.00 M and G starts one byte later. 1048575 bytes are 1023.999 K, which two decimals round up
// to 1024.00 K.
TEST(RenderLog, ByteSizesAroundTheUnitBounds) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0.00 K"},
      {1048575, "1024.00 K"},
      {1048576, "1.00 M"},
      {1073741824, "1024.00 M"},
      {1073741825, "1.00 G"},
      {int64_t{3} << 30, "3.00 G"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(std::string(kldx::formatByteSize(value).text), text) << value;
}

TEST(RenderLog, MemoryBudgetAndUsageLines) {
  LogCapture log;
  // The fields are budget, current usage, available for reservation and current reservation, in
  // that order. Each value falls in a different place of the line, so swapped fields would show.
  kldx::logMemoryBudget("Local", DXGI_QUERY_VIDEO_MEMORY_INFO{8ull << 30, 1ull << 20, 4ull << 30, 0});
  // Adding the shared 1 KiB to the dedicated 2 MiB gives 2.001 M, which prints as 2.00 M in the
  // total; likewise 3 MiB and 2 KiB print as 3.00 M.
  kldx::ResourceSizeInfo info{2ull << 20, 3ull << 20, 1024, 2048};
  kldx::logMemoryUsage("Geometry   : ", info);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].text,
            "Local Budget :   8.00 G, Usage :   1.00 M, Available for reservation :   4.00 G, Current reservation "
            ":   0.00 K\n");
  EXPECT_EQ(log.lines()[0].level, kldx::LogInfo);
  EXPECT_EQ(log.lines()[1].text,
            "Geometry   : Dedicated :     2.00 M (   3.00 M alloced) | Shared :     1.00 K (   2.00 K alloced) | "
            "Total :     2.00 M (   3.00 M alloced) | \n");
  EXPECT_EQ(log.lines()[1].level, kldx::LogDev);
}

TEST(RenderLog, HrExceptionText) {
  const kldx::HrException e(static_cast<HRESULT>(0x887A0005));
  EXPECT_STREQ(e.what(), "HRESULT of 0x887A0005");
  EXPECT_EQ(e.result(), 0x887A0005u);
  // A small code is padded with zeros to eight hex digits.
  EXPECT_STREQ(kldx::HrException(0x1F).what(), "HRESULT of 0x0000001F");
}

class D3DReport : public ::testing::Test {
 protected:
  // The adapter list must be set before the device is created from it. The handler keeps each box
  // as caption, bar and text, and answers IDOK so that no dialog blocks the run.
  void SetUp() override {
    gpu::testing::setAdapters({gpu::AdapterConfig{}});
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.put())), S_OK);
    previousHandler = win32::setMessageBoxHandler([this](HWND, const std::string& text, const std::string& caption,
                                                         UINT) {
      boxes.push_back(caption + "|" + text);
      return IDOK;
    });
  }
  // Order matters here: defaultDevice is a raw pointer and is cleared before the device goes, and
  // the device's messages are taken while it still exists. The adapters are reset last, after the
  // device made from them is released.
  void TearDown() override {
    win32::setMessageBoxHandler(std::move(previousHandler));
    kldx::suppressErrorBoxes = false;
    kldx::defaultDevice = nullptr;
    gpu::testing::takeMessages(device.get());
    device.reset();
    gpu::testing::resetAdapters();
  }
  ComPtr<ID3D12Device> device;
  win32::MessageBoxHandler previousHandler;
  std::vector<std::string> boxes;
};

TEST_F(D3DReport, ReportLineWithoutCrLfAndTheBox) {
  LogCapture log;
  kldx::reportD3DError(E_OUTOFMEMORY, "kldx::createResource", 77);
  // The system text stands directly before the code, without the line break that Windows puts at
  // its end. The log entry adds one final newline to this text, while the box shows it unchanged.
  const std::string report =
      "ERROR: Not enough memory resources are available to complete this operation. (0x8007000E)\n\nat "
      "kldx::createResource:77\n\nThis is either a bug or the system ran out of resources.";
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, report + "\n");
  EXPECT_EQ(log.lines()[0].level, kldx::LogError);
  EXPECT_EQ(boxes, std::vector<std::string>{"Direct3D ERROR|" + report});

  // A code without system text leaves the message empty; a suppressed box is
  // not shown.
  kldx::suppressErrorBoxes = true;
  // With no system text, the two spaces around the missing message both remain after the colon.
  kldx::reportD3DError(static_cast<HRESULT>(0x80AB0001), "f", 1);
  EXPECT_EQ(log.lines().back().text,
            "ERROR:  (0x80AB0001)\n\nat f:1\n\nThis is either a bug or the system ran out of resources.\n");
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(D3DReport, RemovedDeviceDumpsPageFaultAndBreadcrumbs) {
  gpu::testing::DredData data;
  data.pageFaultAddress = 0x1000;
  data.existing = {{"Scene TLAS", 19}};
  data.recentlyFreed = {{"Old buffer", 20}, {"", 21}};
  // The last number is how many operations finished. With 2 of the three, operations 7 and 8 are
  // listed as completed and 9 is not.
  data.breadcrumbs = {{"Frame list", "Direct queue", {7, 8, 9}, 2}};
  gpu::testing::setDredData(device.get(), data);
  gpu::testing::removeDevice(device.get(), DXGI_ERROR_DEVICE_REMOVED);
  // reportD3DError takes no device, so the removal data is reached through this global.
  kldx::defaultDevice = device.get();
  kldx::suppressErrorBoxes = true;

  LogCapture log;
  kldx::reportD3DError(DXGI_ERROR_DEVICE_REMOVED, "kldx::CommandWrapper::execute", 12);
  std::vector<std::string> texts = log.texts();
  ASSERT_GE(texts.size(), 2u);
  // rfind with start position 0 can match at the very beginning only, which makes it a prefix
  // check.
  EXPECT_EQ(texts[0].rfind("ERROR: The GPU device instance has been suspended. (0x887A0005)", 0), 0u);
  texts.erase(texts.begin());
  // Object pointers vary: compare the allocation lines up to them.
  for (auto& t : texts) {
    // Cutting here also drops the newline, which is why the allocation lines expected below have
    // none.
    if (const auto p = t.find(", pObject="); p != std::string::npos) t.resize(p);
  }
  char pageFault[64];
  // The look of %p depends on the C runtime, so the expected text is formatted with the same
  // specifier.
  std::snprintf(pageFault, sizeof pageFault, "Page fault at GPU VA %p\n", reinterpret_cast<void*>(0x1000));
  const std::vector<std::string> expected = {pageFault,
                                             "Existing nodes:\n",
                                             "  'Scene TLAS', type 19",
                                             "Recently freed nodes:\n",
                                             "  'Old buffer', type 20",
                                             "  '', type 21",
                                             "---------------------\n",
                                             "DRED breadcrumbs:\n",
                                             "  list='Frame list', queue='Direct queue', bcCount=3\n",
                                             "    BC Op=7 completed\n",
                                             "    BC Op=8 completed\n",
                                             "    BC Op=9 NOT COMPLETED\n"};
  EXPECT_EQ(texts, expected);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(D3DReport, RemovedDeviceWithoutDredDataWarnsOnly) {
  gpu::testing::removeDevice(device.get(), DXGI_ERROR_DEVICE_REMOVED);
  LogCapture log;
  // Called directly rather than through reportD3DError, so no ERROR line precedes the warning.
  kldx::logDREDReport(device.get());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, "DRED did not log any information\n");
  EXPECT_EQ(log.lines()[0].level, kldx::LogWarning);
  // No device at all: nothing.
  kldx::logDREDReport(nullptr);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(DredNames, NarrowThenWideThenEmpty) {
  EXPECT_STREQ(kldx::dredObjectName("narrow", L"wide").text, "narrow");
  // The wide name comes out as UTF-8, where U+00E9 is the two bytes C3 A9. The literal is split
  // because the hex escape would otherwise take the following d and e as further digits.
  EXPECT_STREQ(kldx::dredObjectName(nullptr, L"w\u00e9de").text, "w\xc3\xa9" "de");
  EXPECT_STREQ(kldx::dredObjectName(nullptr, nullptr).text, "");
}

}  // namespace
