#pragma once
// A small reader and writer of INI text files: sections in square brackets,
// "key=value" lines, comment lines beginning with ';'. Every line that is
// not touched is written back as it was. Lines are written with LF; a CR
// that ends a line read is dropped, so files written on Windows read alike.

#include <cstdint>
#include <string>

// With a key: the value of `key` in `section` (both compared exactly), or
// `defaultValue`; the count is the value's length + 1. With a section and no
// key: the key names of that section (section compared without case); with
// neither: the file's section names. Names are stored NUL-separated with a
// final NUL and the count is the sum of (length + 1). 0 for a null file or
// buffer and for a file that cannot be read (the buffer is then untouched).
int32_t readIniString(const char* file, const char* section, const char* key, const char* defaultValue, char* buffer,
                      int32_t size);

// Rewrites `file` with one change: a null key removes the section (its
// headers and key lines), a null value removes the key's first line, a value
// replaces the key's first line or adds it, and with `beforeKey` the key's
// lines are removed and the new line goes right in front of the before-key
// line. Section names compare without case, keys exactly. The new text is
// written to a temporary file beside `file` and renamed over it, so a failed
// write leaves the file as it was. False for a null file or when the file
// cannot be written.
bool writeIniString(const char* file, const char* section, const char* key, const char* value, const char* beforeKey);

// The value of `key` in `section` as the Windows profile reader finds it:
// section and key compared without case, blanks around key and value
// trimmed, one pair of matching quotes around the value removed. Empty when
// the key or the file is missing.
std::string readProfileString(const char* file, const char* section, const char* key);
