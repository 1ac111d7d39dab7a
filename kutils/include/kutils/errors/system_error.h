#pragma once
// Texts of operating-system and C run-time error numbers.
//
// System error numbers on this platform are errno values, except the few
// whose Windows numbers callers test for; those are reported by their Windows
// number (see systemErrorFromErrno).

#include "kutils/strings/charstring.h"

namespace KUtils {

// The Windows number of "already exists" (ERROR_ALREADY_EXISTS), reported
// for EEXIST.
inline constexpr unsigned long kErrorAlreadyExists = 183;
// The Windows number of "file exists" (ERROR_FILE_EXISTS), which a file
// open that must create a new file reports for EEXIST.
inline constexpr unsigned long kErrorFileExists = 80;

// The system error number of an errno value.
unsigned long systemErrorFromErrno(int errnoValue);

// "(%lu) " with the number, followed by the operating system's text for it
// when it has one; the empty string for 0.
CharString getSystemErrorText(unsigned long error);

// "(%i) " with the number, followed for a non-zero number by the C run
// time's text for it (at most 128 characters).
CharString getCRuntimeErrorText(int error);

}  // namespace KUtils
