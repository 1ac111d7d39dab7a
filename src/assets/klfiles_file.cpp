// Reading ".klfiles" asset file maps.
#include "assets/klfiles_file.h"

#include <rapidjson/document.h>
#include <rapidjson/error/error.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "kutils/files/outside_file.h"
#include "kutils/reporting/progress_callback.h"

namespace KUtils {

namespace {

constexpr const char* kReader = "KUtils::readKLFilesFile";
// Unresolved entries named one by one before the reader falls silent.
constexpr int32_t kUnresolvedWarnings = 50;

// Errors made here carry no reader name; readKLFilesFile puts kReader at the head of the chain
// when it wraps them.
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
  // Both limits are tested before the cast, since casting a double outside the int range is
  // undefined. So 1.9 gives 1 and 3e10 gives 2147483647.
  if (number <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (number >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(number);
}

// Stops at the first fault. The entry loop in readKLFilesFile relies on this check: it takes
// "assets" as an array without asking again.
void checkRoot(ErrorCode& error, const rapidjson::Document& document) {
  const bool object = document.IsObject();
  const auto version = object ? document.FindMember("version") : document.MemberEnd();
  if (!object || version == document.MemberEnd()) {
    addError(error, "\"%s\" member missing", "version");
    return;
  }
  // The number must be written as an integer: 1.0 parses as a double, fails IsInt and is reported
  // as unknown version 1.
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

// The types follow the %u and %d of the closing message and must change together with it.
struct ReadCounts {
  uint32_t remappings = 0;
  int32_t unresolved = 0;
  int32_t duplicates = 0;
};

// One element of "assets"; false (with the error set) for a malformed one.
bool readEntry(ErrorCode& error, const rapidjson::Value& element, AssetFileMap& map, ReadCounts& counts,
               ProgressCallback* progress) {
  // Returns false so that each check can report and leave in one statement.
  auto fail = [&error](const char* message) {
    ErrorCode::addError(error, "", -1, "%s", message);
    return false;
  };
  // The order of the checks matters: FindMember needs an object and GetString a string, and
  // rapidjson asserts on anything else.
  if (!element.IsObject()) return fail("Invalid assets array element - not an object");
  const auto original = element.FindMember("originalPath");
  if (original == element.MemberEnd()) return fail("Invalid assets array element - missing original path member");
  if (!original->value.IsString()) return fail("Invalid assets array element - original path member not a string");
  if (original->value.GetStringLength() == 0) return fail("Invalid assets array element - original path is empty");
  const auto actual = element.FindMember("actualPath");
  const bool hasActual = actual != element.MemberEnd();
  // Leaving the member out is allowed, but a null or a number in its place is malformed and ends
  // the read.
  if (hasActual && !actual->value.IsString()) {
    return fail("Invalid assets array element - actual path member not a string");
  }
  const char* originalPath = original->value.GetString();
  const char* actualPath = hasActual ? actual->value.GetString() : nullptr;
  // Finds entries of this file as well as those the map held before the call.
  const auto stored = map.find(originalPath);
  if (stored == map.end()) {
    // An entry without an actual path is not stored, so the same path met again counts as
    // unresolved once more, not as a duplicate, and a later entry may still map it.
    if (actualPath && *actualPath) {
      map.insert(originalPath, CharString(actualPath));
      ++counts.remappings;
    } else if (++counts.unresolved < kUnresolvedWarnings) {
      // The counter is raised before the comparison: entries 1 to 49 are named, the 50th brings
      // the closing notice below, and later ones are just counted.
      if (progress) progress->messageLevel19998("Unresolved .klfiles asset path: \"%s\"", originalPath);
    } else if (counts.unresolved == kUnresolvedWarnings && progress) {
      progress->messageLevel19998("Too many unresolved .klfiles asset paths, skipping further warnings");
    }
    return true;
  }
  // Identical repeats are counted too; the stored path stays whatever the new entry says.
  ++counts.duplicates;
  const char* kept = stored.value().ptr();
  // A repeat without an actual path is not the same as a stored one, so it is warned about.
  const bool same = actualPath && kept && std::strcmp(kept, actualPath) == 0;
  if (progress && !same) {
    progress->messageLevel19998("Duplicate .klfiles asset path with different actual path: \"%s\"", originalPath);
  }
  return true;
}

}  // namespace

// Each stage runs only while `error` is empty, so the first failure skips the rest and is wrapped
// at the end.
ErrorCode readKLFilesFile(const CharString& path, AssetFileMap& map, ProgressCallback* progress) {
  if (path.length() == 0) return ErrorCode(kReader, -1, "Empty .klfiles input file path");
  ErrorCode error;
  rapidjson::Document document;
  {
    // A map beside a scene may be anything of that name: a pipe, a device or
    // a huge file are refused, not waited for.
    std::string text;
    // The text can go at the end of this block because parsing from a StringStream copies the
    // strings into the document.
    const std::string failure = readOutsideFile(path.ptr(), kMaxConfigFileBytes, text);
    if (!failure.empty()) {
      ErrorCode::addError(error, "", -1, "%s", failure.c_str());
    } else {
      // Iterative parsing: a deeply nested file cannot exhaust the stack.
      rapidjson::StringStream stream(text.c_str());
      document.ParseStream<rapidjson::kParseIterativeFlag>(stream);
    }
  }
  if (!error && document.HasParseError()) {
    // Reached only if the file was read; otherwise the read failure is already in `error` and is
    // the one reported.
    ErrorCode::addError(error, "", -1, "Error parsing JSON (%d)", static_cast<int>(document.GetParseError()));
  }
  if (!error) checkRoot(error, document);
  ReadCounts counts;
  if (!error) {
    for (const rapidjson::Value& element : document["assets"].GetArray()) {
      // A malformed element ends the loop; unresolved and duplicate ones return true and let it go
      // on.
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
  // The outer error names the file, and the wrapped one keeps the cause.
  ErrorCode::wrap(result, error, kReader, -1, "Error loading .klfiles file \"%s\"", path.ptr());
  return result;
}

}  // namespace KUtils
