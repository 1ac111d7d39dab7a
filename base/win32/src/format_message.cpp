#include <cstring>
#include <utility>

#include "win32/message_text.h"

namespace {
// The result codes the renderer meets, in our own words.
constexpr std::pair<DWORD, const char*> kSystemTexts[] = {
    {0x00000000, "The operation completed successfully.\r\n"},
    {0x80004001, "Not implemented.\r\n"},
    {0x80004002, "No such interface supported.\r\n"},
    {0x80004003, "Invalid pointer.\r\n"},
    {0x80004005, "Unspecified error.\r\n"},
    {0x8007000E, "Not enough memory resources are available to complete this operation.\r\n"},
    {0x80070057, "The parameter is incorrect.\r\n"},
    {0x887A0001, "The application made a call that is invalid.\r\n"},
    {0x887A0002, "The object was not found.\r\n"},
    {0x887A0004, "The requested functionality is not supported by the device or the driver.\r\n"},
    {0x887A0005, "The GPU device instance has been suspended.\r\n"},
    {0x887A0006, "The GPU will not respond to more commands.\r\n"},
    {0x887A0007, "The GPU device instance has been reset.\r\n"},
    {0x887A0020, "An internal issue prevented the driver from carrying out the operation.\r\n"},
    {0x887A0022, "The resource or request is not currently available.\r\n"},
};
}  // namespace

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, char* buffer, DWORD size, void*) {
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) return 0;
  for (const auto& [code, text] : kSystemTexts) {
    if (code != messageId) continue;
    const size_t length = std::strlen(text);
    if (length + 1 > size) return 0;
    std::memcpy(buffer, text, length + 1);
    return static_cast<DWORD>(length);
  }
  return 0;
}
