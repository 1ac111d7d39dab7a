#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win32/message_text.h"

namespace {

TEST(FormatMessage, KnownCodesEndInCrLfAndUnknownOnesGiveNothing) {
  char buffer[512];
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 0x887A0005,
                                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
  ASSERT_GT(n, 2u);
  EXPECT_EQ(std::strlen(buffer), n);
  EXPECT_EQ(std::string(buffer + n - 2), "\r\n");
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x12345678, 0, buffer, sizeof buffer, nullptr), 0u);
  // Too small a buffer takes nothing rather than a cut text.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x887A0005, 0, buffer, 4, nullptr), 0u);
}

TEST(MessageBox, GoesToTheInstalledHandlerElseReturnsAtOnce) {
  std::string seen;
  auto previous = win32::setMessageBoxHandler([&](HWND, const std::string& text, const std::string& caption, UINT) {
    seen = caption + "|" + text;
    return 7;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "body", "title", MB_OK), 7);
  EXPECT_EQ(seen, "title|body");
  win32::setMessageBoxHandler(std::move(previous));
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "headless", "box", MB_OK), IDOK);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("headless"), std::string::npos);
}

}  // namespace
