#pragma once
// The system's message texts for result codes, and the modal message box.
#include <functional>
#include <string>
#include "win32/types.h"

inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD LANG_NEUTRAL = 0;
inline constexpr DWORD SUBLANG_DEFAULT = 1;
constexpr DWORD MAKELANGID(DWORD primary, DWORD sub) { return (sub << 10) | primary; }

// Writes the system text of `messageId` (a result code; only
// FORMAT_MESSAGE_FROM_SYSTEM is served), ending in CR LF as the system's
// texts do, into `buffer` and returns its length; 0 when the code has no text
// or the buffer is too small. Inserts and `arguments` are not used.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     void* arguments);

struct HWND__;
using HWND = HWND__*;
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr int IDOK = 1;

namespace win32 {
// Shows a message box and returns the button the user pressed. The
// application installs one to show boxes in its window system.
using MessageBoxHandler = std::function<int(HWND owner, const std::string& text, const std::string& caption,
                                            UINT type)>;
// Installs `handler` (empty: none) and returns the previous one.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);
}  // namespace win32

// Hands the box to the installed handler; without one, writes caption and
// text to stderr and returns IDOK at once, so headless runs never block.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
