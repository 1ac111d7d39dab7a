#pragma once
// Small text operations of the installer: the archive attributes of a
// FileSet element, hexadecimal digests, in-place path edits, a bounded
// append, the build revision and the program's own path.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"

class PXMLAttributeList;

// {ZipPathVar, ZipPathValue} pairs of a FileSet.
using ZipVarPairs = std::vector<std::pair<KUtils::CharString, KUtils::CharString>>;

// Reads ZipSkip, InstallSkip and the ZipPathVar/ZipPathValue couples of an
// element (attribute names without regard to case). ZipSkip="1" ends the
// walk with no pairs.
KUtils::ErrorCode getZipVarValues(const PXMLAttributeList* attributes, ZipVarPairs& pairs, bool* zipSkip,
                                  bool* installSkip);

// Two lowercase digits per byte and a NUL; 0, or -1 when it does not fit.
int bytesToHex(char* buffer, int bufferSize, const uint8_t* data, int length);
// Up to `length` bytes from pairs of hexadecimal digits; 0, or -1 for a
// dangling digit or null arguments.
int hexToBytes(uint8_t* buffer, int length, const char* text);
// Cuts the last extension of the file name; false when it has none.
bool stripFileExtension(char* path);
void toLowerInPlace(char* text);
// At most `limit` characters of `text`; empty for a null text.
std::string cutText(const char* text, size_t limit);
// Drops every path separator that another one follows directly.
std::string collapseSeparators(std::string_view text);
// A path as this system writes it: trimmed, runs of separators collapsed,
// '/' as the separator.
std::string correctPath(std::string_view text);
// The pieces of `text` between the separators (an empty text is one piece).
std::vector<std::string> splitText(const std::string& text, char separator);
// Appends within `size` bytes; the number appended + 1, or 0 when full.
int appendBounded(char* buffer, const char* text, int size);

const char* getBuildRevision();
// The program's own path (at most 1559 characters; a longer one is refused
// and the previous path kept). False when refused.
bool setProgramPath(const char* path);
const char* getProgramPath();
