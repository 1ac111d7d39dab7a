// Reading ".klfiles" asset file maps.
#include "assets/klfiles_file.h"

#include <rapidjson/document.h>
#include <rapidjson/error/error.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kutils/klimg/buffered_stream.h"
#include "kutils/pfile_stream.h"
#include "kutils/progress_callback.h"

namespace KUtils {

namespace {

constexpr const char* kReader = "KUtils::readKLFilesFile";
constexpr uint32_t kBufferSize = 1048576;
// Unresolved entries named one by one before the reader falls silent.
constexpr int32_t kUnresolvedWarnings = 50;

// The byte source the JSON parser reads the file through. The first failed
// read or seek ends the stream: every later byte reads as 0, which the
// parser takes as the end of the text.
class JsonFileInputStream {
 public:
  using Ch = char;

  explicit JsonFileInputStream(const CharString& path) {
    error_ = file_.open(path.ptr(), PFileStream::GenericRead, PFileStream::ShareRead, PFileStream::ModeOpenExisting);
    if (!error_) buffer_.init(PBufferedStream::kRead, &file_, kBufferSize);
  }
  ~JsonFileInputStream() {
    // A failure to close a file only read changes nothing.
    if (file_.IsOpen()) static_cast<void>(buffer_.Close());
  }
  JsonFileInputStream(const JsonFileInputStream&) = delete;
  JsonFileInputStream& operator=(const JsonFileInputStream&) = delete;

  Ch Peek() { return next(true); }
  Ch Take() { return next(false); }
  size_t Tell() const { return static_cast<size_t>(buffer_.GetPosition()); }

  // The parser writes only into streams it parses in place; this one it
  // never does.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }

  const ErrorCode& error() const { return error_; }

 private:
  Ch next(bool keep) {
    if (error_ || buffer_.IsEOF()) return 0;
    char byte = 0;
    int32_t read = 0;
    if ((error_ = buffer_.Read(&byte, 1, read))) return 0;
    if (keep && read > 0 && (error_ = buffer_.SeekOff(-read))) return 0;
    if (read != 1) error_ = ErrorCode("", -1, "%d bytes read, %d expected", read, 1);
    return byte;
  }

  PFileStream file_;
  PBufferedStream buffer_;
  ErrorCode error_;
};

void addError(ErrorCode& error, const char* format, const char* argument) {
  ErrorCode::addError(error, "", -1, format, argument);
}

// The version as an int: integers that fit, other numbers cut towards zero
// and clamped, anything else 0.
int32_t versionNumber(const rapidjson::Value& value) {
  if (value.IsInt()) return value.GetInt();
  if (!value.IsNumber()) return 0;
  const double number = value.GetDouble();
  if (std::isnan(number)) return 0;
  if (number <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (number >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(number);
}

void checkRoot(ErrorCode& error, const rapidjson::Document& document) {
  const bool object = document.IsObject();
  const auto version = object ? document.FindMember("version") : document.MemberEnd();
  if (!object || version == document.MemberEnd()) {
    addError(error, "\"%s\" member missing", "version");
    return;
  }
  if (!version->value.IsInt() || version->value.GetInt() != 1) {
    ErrorCode::addError(error, "", -1, "Unknown file version (%d)", versionNumber(version->value));
    return;
  }
  const auto assets = document.FindMember("assets");
  if (assets == document.MemberEnd()) {
    addError(error, "\"%s\" member missing", "assets");
  } else if (!assets->value.IsArray()) {
    addError(error, "\"%s\" member not an array", "assets");
  }
}

struct ReadCounts {
  uint32_t remappings = 0;
  int32_t unresolved = 0;
  int32_t duplicates = 0;
};

// One element of "assets"; false (with the error set) for a malformed one.
bool readEntry(ErrorCode& error, const rapidjson::Value& element, AssetFileMap& map, ReadCounts& counts,
               ProgressCallback* progress) {
  auto fail = [&error](const char* message) {
    ErrorCode::addError(error, "", -1, "%s", message);
    return false;
  };
  if (!element.IsObject()) return fail("Invalid assets array element - not an object");
  const auto original = element.FindMember("originalPath");
  if (original == element.MemberEnd()) return fail("Invalid assets array element - missing original path member");
  if (!original->value.IsString()) return fail("Invalid assets array element - original path member not a string");
  if (original->value.GetStringLength() == 0) return fail("Invalid assets array element - original path is empty");
  const auto actual = element.FindMember("actualPath");
  const bool hasActual = actual != element.MemberEnd();
  if (hasActual && !actual->value.IsString()) {
    return fail("Invalid assets array element - actual path member not a string");
  }
  const char* originalPath = original->value.GetString();
  const char* actualPath = hasActual ? actual->value.GetString() : nullptr;
  const auto stored = map.find(originalPath);
  if (stored == map.end()) {
    if (actualPath && *actualPath) {
      map.insert(originalPath, CharString(actualPath));
      ++counts.remappings;
    } else if (++counts.unresolved < kUnresolvedWarnings) {
      if (progress) progress->messageLevel19998("Unresolved .klfiles asset path: \"%s\"", originalPath);
    } else if (counts.unresolved == kUnresolvedWarnings && progress) {
      progress->messageLevel19998("Too many unresolved .klfiles asset paths, skipping further warnings");
    }
    return true;
  }
  ++counts.duplicates;
  const char* kept = stored.value().ptr();
  const bool same = actualPath && kept && std::strcmp(kept, actualPath) == 0;
  if (progress && !same) {
    progress->messageLevel19998("Duplicate .klfiles asset path with different actual path: \"%s\"", originalPath);
  }
  return true;
}

}  // namespace

ErrorCode readKLFilesFile(const CharString& path, AssetFileMap& map, ProgressCallback* progress) {
  if (path.length() == 0) return ErrorCode(kReader, -1, "Empty .klfiles input file path");
  ErrorCode error;
  rapidjson::Document document;
  {
    JsonFileInputStream stream(path);
    // Iterative parsing: a deeply nested file cannot exhaust the stack.
    if (!stream.error()) document.ParseStream<rapidjson::kParseIterativeFlag>(stream);
    error = stream.error();
  }
  if (!error && document.HasParseError()) {
    ErrorCode::addError(error, "", -1, "Error parsing JSON (%d)", static_cast<int>(document.GetParseError()));
  }
  if (!error) checkRoot(error, document);
  ReadCounts counts;
  if (!error) {
    for (const rapidjson::Value& element : document["assets"].GetArray()) {
      if (!readEntry(error, element, map, counts, progress)) break;
    }
  }
  if (!error) {
    if (progress) {
      progress->messageLevel39998(
          "File \"%s\" successfully loaded - %u asset path remappings found, %d unresolved paths, %d duplicated paths",
          path.ptr(), counts.remappings, counts.unresolved, counts.duplicates);
    }
    return {};
  }
  ErrorCode result;
  ErrorCode::wrap(result, error, kReader, -1, "Error loading .klfiles file \"%s\"", path.ptr());
  return result;
}

}  // namespace KUtils
