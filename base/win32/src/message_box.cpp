#include <cstdio>
#include <mutex>
#include <utility>

#include "win32/message_text.h"

namespace {
std::mutex handlerMutex;
win32::MessageBoxHandler& installedHandler() {
  static win32::MessageBoxHandler handler;
  return handler;
}
}  // namespace

win32::MessageBoxHandler win32::setMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(handlerMutex);
  return std::exchange(installedHandler(), std::move(handler));
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  win32::MessageBoxHandler handler;
  {
    std::lock_guard lock(handlerMutex);
    handler = installedHandler();
  }
  const std::string boxText = text ? text : "";
  const std::string boxCaption = caption ? caption : "";
  // The box is shown outside the lock: it may wait for the user.
  if (handler) return handler(owner, boxText, boxCaption, type);
  std::fprintf(stderr, "[%s] %s\n", boxCaption.c_str(), boxText.c_str());
  return IDOK;
}
