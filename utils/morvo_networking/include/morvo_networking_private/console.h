#pragma once
// The console writer behind every diagnostic print of the library.

#include <cstdarg>

namespace Morvo::Networking::console {

// Source marks of a print: what prefix its lines get.
enum Mark : int { Plain = 0, ThreadId = 1, Client = 4, Server = 8 };

void print(Mark mark, const char* format, va_list args);
void printf(Mark mark, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Morvo::Networking::console
