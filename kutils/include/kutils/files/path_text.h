#pragma once
// Text operations on file paths; none of them touches the file system.
//
// The separator rule of the whole library lives here. Both '/' and '\\' are
// read as separators, so Windows paths found in scene files stay usable; the
// separator written is the platform's ('/'). A path is absolute when it starts
// with '/', with a drive letter and colon ("C:"), or with two backslashes.

#include <string>

#include "kutils/strings/charstring.h"

namespace KUtils {

inline constexpr char kPathSeparator = '/';

constexpr bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// True when the second character is a colon, or the path starts with '/' or
// with two backslashes; a null or empty path is not absolute.
bool isAbsolutePath(const char* path);
// The negation of isAbsolutePath; a null path counts as relative.
bool isRelativePath(const char* path);

// The path as the operating system takes it: every separator becomes '/'.
std::string toNativePath(const char* path);

// The normal form: runs of separators become one (a leading pair stays a
// pair), "." components are dropped, ".." components remove the component
// before them, a trailing separator is removed. Null or empty gives "".
CharString normalizePath(const char* path);

// The normalised `relativePath` below the normalised `directory`, with "." and
// ".." resolved; `relativePath` alone when it is absolute.
CharString joinPath(const char* directory, const char* relativePath);

// The normalised path up to its last separator; null when it has none.
CharString getPathDirectory(const char* path);
// The normalised path after its last separator, or all of it.
CharString getPathFileName(const char* path);
// The text after the last '.' of the file name; null when it has no dot.
CharString getFileExtension(const char* path);

// `path` with the extension of its last component replaced by `extension`
// (the dot stays), or removed with its dot for a null or empty extension. A
// dot that is the first or last character or follows a separator does not
// start an extension; a path without one is returned unchanged.
CharString replaceExtension(const char* path, const char* extension);
// `path` cut right after its last '.' (wherever it stands, a folder's name
// included; whole without one), then `extension` appended as it is: no dot
// is added, so "scene" gets "sceneklfiles". Null when both are null.
CharString changeExtension(const char* path, const char* extension);
// `path` with `insert` put before the extension of its last component (the
// same extension rule), or appended when it has none.
CharString insertBeforeExtension(const char* path, const char* insert);

// Null paths equal only each other, empty paths only each other; otherwise
// the normal forms are compared without regard to ASCII letter case.
bool pathsEqual(const char* a, const char* b);

// Replaces the frame directives of `pattern` with `frame`: "%d", "%04i",
// "%5u" and their upper-case forms, and "<frame>", "<frame04>". Widths above
// 12 count as 12; "%%" stays as it is.
CharString substituteFrameNumber(const char* pattern, int frame);

// Removes every separator that is directly followed by another one.
void collapseSeparators(char* buffer);

// Removes separators at the end while more than one character remains;
// nothing happens when `buffer` holds no terminator within `size`.
void stripTrailingSeparators(char* buffer, int size);

// Replaces every separator by `separator` (the platform's when it is 0), then
// removes repeated separators after the first character. Returns the number
// of characters replaced or removed.
int setPathSeparators(char* buffer, char separator);

// Appends a separator when `buffer` is not empty, does not end in one and
// `component` is not empty, then `component` without a leading separator.
// Never writes past `size` and always terminates; nothing happens when
// `buffer` holds no terminator within `size`.
void appendPath(char* buffer, const char* component, int size);

// Puts `frame` into a file-name template. With a width above 0 the number is
// zero-padded to `width`; each '#' of the file-name part becomes the number,
// or, without any '#', the number goes before the extension (after a kept
// dot when `insertDot` is set) or at the end. With a width of 0 or less every
// '#' of the file-name part is removed. The output is cut to `outputSize` and
// always terminated.
void substituteHashFrameNumber(const char* pattern, int width, int frame, char* output, int outputSize,
                               bool insertDot);

}  // namespace KUtils
