#include "kutils/errors/system_error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace KUtils {
namespace {

struct ErrorMapping {
  int errnoValue;
  unsigned long windowsError;
};

// errno values reported by the Windows number that callers test for. The
// first entry of an errno value is the number it is reported by; later ones
// only give their numbers a text.
constexpr ErrorMapping kMappings[] = {
    {EEXIST, kErrorAlreadyExists},
    {EEXIST, kErrorFileExists},
};

int errnoFromSystemError(unsigned long error) {
  for (const ErrorMapping& m : kMappings) {
    if (m.windowsError == error) return m.errnoValue;
  }
  return static_cast<int>(error);
}

std::string errnoText(int errnoValue) {
  char buffer[256];
  return strerror_r(errnoValue, buffer, sizeof buffer);
}

}  // namespace

unsigned long systemErrorFromErrno(int errnoValue) {
  for (const ErrorMapping& m : kMappings) {
    if (m.errnoValue == errnoValue) return m.windowsError;
  }
  return static_cast<unsigned long>(errnoValue);
}

CharString getSystemErrorText(unsigned long error) {
  if (error == 0) return CharString();
  std::string text = "(" + std::to_string(error) + ") ";
  const int errnoValue = errnoFromSystemError(error);
  // Numbers the system has no text for get none, as on Windows.
  if (errnoValue > 0 && strerrordesc_np(errnoValue) != nullptr) text += errnoText(errnoValue);
  return CharString(text.c_str());
}

CharString getCRuntimeErrorText(int error) {
  std::string text = "(" + std::to_string(error) + ") ";
  if (error != 0) text += errnoText(error).substr(0, 128);
  return CharString(text.c_str());
}

}  // namespace KUtils
