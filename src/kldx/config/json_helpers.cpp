/*
 * Reads JSON text from a file or a string into RapidJSON documents, writes documents back to disk,
 * and adds or reads single typed members. Both loaders pass their text to the same parser and turn
 * its fault into an error code; an empty code means success. The add functions share one helper
 * that copies names into the caller's allocator. The member getters share one lookup and check the
 * kind before reading, so a missing or mismatched member returns false and leaves the caller's
 * output, such as a preset default, untouched.
 */
#include "kldx/config/json_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/filewritestream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "kutils/files/file_utils.h"
#include "kutils/documents/json_text.h"
#include "kutils/files/outside_file.h"

namespace kldx {

namespace {

constexpr size_t kChunkSize = 65536;

// Takes the value over, as RapidJSON values move rather than copy. Existing names are not looked
// for: adding "a" twice gives two members, of which a lookup finds the first.
void addMember(rapidjson::Value& object, const char* name, rapidjson::Value value, JsonAllocator& allocator) {
  object.AddMember(rapidjson::Value(name, allocator), value, allocator);
}

// The first N numbers of `member`, which must be an array of at least N numbers.
template <size_t N>
bool readNumbers(const rapidjson::Value* member, std::array<float, N>& out) {
  // Entries past N are ignored. A failure part way leaves `out` half filled ([1, 2, "x"] fails
  // after two writes), so callers pass a local array and copy on success.
  if (!member || !member->IsArray() || member->Size() < N) return false;
  for (rapidjson::SizeType i = 0; i < N; ++i) {
    if (!(*member)[i].IsNumber()) return false;
    out[i] = static_cast<float>((*member)[i].GetDouble());
  }
  return true;
}

// The file a save replaces: the end of the chain of links at `path`, so that
// a link stays a link and the file it points to gets the new text.
std::string saveTarget(const char* path) {
  std::filesystem::path target(path);
  // The error-code overloads report instead of throwing. A path that does not exist is no link and
  // comes back unchanged, which is the case of a first save.
  std::error_code error;
  // Bounded like the system's own resolution, against a loop of links.
  for (int hop = 0; hop < 40 && std::filesystem::is_symlink(target, error); ++hop) {
    const std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) break;
    // A relative link counts from the directory holding it: /a/s.json pointing to v2/s.json gives
    // /a/v2/s.json.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target.string();
}

// A new file beside `path` that only this save writes to, with the mode of
// the file it replaces; -1 when none can be made.
int createTemporary(const std::string& path, std::string& name) {
  struct stat existing{};
  const bool replaces = ::stat(path.c_str(), &existing) == 0;
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[16];
    // A dot, eight hex digits and ".tmp" make 13 characters, 14 with the terminator, so the name
    // is never cut.
    std::snprintf(suffix, sizeof(suffix), ".%08x.tmp", random());
    name = path + suffix;
    // A new file takes the mode a plain create gives it, through the umask.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? 0600 : 0666);
    // O_EXCL refuses a name already taken, so another number is tried; other errors end the search
    // at once.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fd;
    // When replacing, the file starts as 0600, so it is never more open than the old one while its
    // mode is pending. Unlike open, fchmod ignores the umask: 0664 comes back whole even under
    // 022.
    if (replaces && ::fchmod(fd, existing.st_mode & 07777) != 0) {
      ::close(fd);
      ::unlink(name.c_str());
      return -1;
    }
    return fd;
  }
  return -1;
}

}  // namespace

KUtils::ErrorCode loadRapidJSONDocFromFile(rapidjson::Document& doc, const char* path) {
  constexpr const char* kPlace = "kldx::loadRapidJSONDocFromFile";
  std::string text;
  if (const std::string failure = KUtils::readOutsideFile(path, KUtils::kMaxConfigFileBytes, text); !failure.empty()) {
    // Passed through "%s" because a percent sign in the failure text would otherwise be read as a
    // format.
    KUtils::ErrorCode cause(kPlace, -1, "%s", failure.c_str());
    KUtils::ErrorCode error;
    KUtils::ErrorCode::wrap(error, cause, kPlace, -1, "Failed to open file %s for reading", path ? path : "");
    return error;
  }
  if (const KUtils::JsonTextFault fault = KUtils::parseJsonText(doc, text.data(), text.size())) {
    return KUtils::ErrorCode(kPlace, -2, "Failed to parse JSON file %s (at %d bytes): %s", path,
                             static_cast<int>(fault.offset), fault.message);
  }
  return {};
}

KUtils::ErrorCode loadRapidJSONDocFromCStr(rapidjson::Document& doc, const char* text) {
  constexpr const char* kPlace = "kldx::loadRapidJSONDocFromCStr";
  // Tested before strlen, which needs a non-null pointer. Codes -3 and -4 tell string failures
  // from the file loader's -1 and -2.
  if (!text || !*text) return KUtils::ErrorCode(kPlace, -3, "empty or null string provided");
  if (const KUtils::JsonTextFault fault = KUtils::parseJsonText(doc, text, std::strlen(text))) {
    return KUtils::ErrorCode(kPlace, -4, "Failed to parse JSON string (at %d bytes): %s",
                             static_cast<int>(fault.offset), fault.message);
  }
  return {};
}

// The text goes to a temporary file that is renamed over the target only once fully written and
// closed, so a failed save leaves the previous file as it was.
KUtils::ErrorCode saveRapidJSONDocToFile(const char* path, const rapidjson::Value& doc) {
  constexpr const char* kPlace = "kldx::saveRapidJSONDocToFile";
  std::string temporary;
  // A null or empty path gives an empty target, which ends in the same open error below.
  const std::string target = path && *path ? saveTarget(path) : std::string();
  const int fd = target.empty() ? -1 : createTemporary(target, temporary);
  FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (!file) {
    // The descriptor belongs to the FILE only after fdopen succeeds; until then it is closed here.
    if (fd >= 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
    }
    return KUtils::ErrorCode(kPlace, -1, "Failed to open file %s for writing", path ? path : "");
  }
  std::array<char, kChunkSize> buffer;
  rapidjson::FileWriteStream stream(file, buffer.data(), buffer.size());
  rapidjson::PrettyWriter<rapidjson::FileWriteStream> writer(stream);
  writer.SetIndent(' ', 4);
  writer.SetFormatOptions(rapidjson::kFormatSingleLineArray);
  // Enough decimals for the smallest double, about 5e-324, so no digits are dropped.
  writer.SetMaxDecimalPlaces(324);
  // The writer stops at a number that is not finite: the text would be cut.
  bool written = doc.Accept(writer);
  // Empties the chunk buffer into the FILE. The stream does not report failed writes itself, so
  // the error flag is read after this.
  stream.Flush();
  written = written && std::ferror(file) == 0;
  // fclose stands first so that it runs even after a failure. It also flushes, so a full disk may
  // show only here.
  written = std::fclose(file) == 0 && written;
  if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return KUtils::ErrorCode(kPlace, -2, "Failed to write JSON file %s", path);
  }
  return {};
}

// Gives compact text; a number that is not finite stops the writer, which clears `out` and returns
// false.
bool jsonValueToString(KUtils::CharString& out, const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  if (!value.Accept(writer)) {
    out.clear();
    return false;
  }
  out.assign(buffer.GetString(), static_cast<int>(buffer.GetSize()));
  return true;
}

void addJsonInt(rapidjson::Value& object, const char* name, int32_t value, JsonAllocator& allocator) {
  addMember(object, name, rapidjson::Value(value), allocator);
}

void addJsonDouble(rapidjson::Value& object, const char* name, double value, JsonAllocator& allocator) {
  addMember(object, name, rapidjson::Value(value), allocator);
}

// Widening is exact, so 0.1f is written as 0.10000000149011612 and narrows back to the same float.
void addJsonFloat(rapidjson::Value& object, const char* name, float value, JsonAllocator& allocator) {
  addMember(object, name, rapidjson::Value(static_cast<double>(value)), allocator);
}

void addJsonBool(rapidjson::Value& object, const char* name, bool value, JsonAllocator& allocator) {
  addMember(object, name, rapidjson::Value(value), allocator);
}

// Twelve numbers in one flat array: c0, c1, c2, then the offset. An identity matrix with offset
// (5, 6, 7) gives 1,0,0,0,1,0,0,0,1,5,6,7. jsonGetTransform relies on this order.
void addJsonTransform(rapidjson::Value& object, const char* name, const KUtils::Transform& value,
                      JsonAllocator& allocator) {
  rapidjson::Value numbers(rapidjson::kArrayType);
  for (const KUtils::Vector& v : {value.m.c0, value.m.c1, value.m.c2, value.offset}) {
    appendJsonVector(numbers, v, allocator);
  }
  addMember(object, name, std::move(numbers), allocator);
}

// An empty string adds no member, so reading it back returns false rather than an empty text.
void addJsonString(rapidjson::Value& object, const char* name, const KUtils::CharString& value,
                   JsonAllocator& allocator) {
  if (value.length() == 0) return;
  addMember(object, name, rapidjson::Value(value.ptr(), allocator), allocator);
}

void addJsonType(rapidjson::Value& object, const char* type, JsonAllocator& allocator) {
  if (type) addMember(object, "type", rapidjson::Value(type, allocator), allocator);
}

void appendJsonVector(rapidjson::Value& array, const KUtils::Vector& value, JsonAllocator& allocator) {
  for (float f : {value.x, value.y, value.z}) array.PushBack(static_cast<double>(f), allocator);
}

void jsonAddColor(rapidjson::Value& object, const char* name, const KUtils::Color& value, JsonAllocator& allocator) {
  rapidjson::Value numbers(rapidjson::kArrayType);
  for (float f : {value.r, value.g, value.b}) numbers.PushBack(static_cast<double>(f), allocator);
  addMember(object, name, std::move(numbers), allocator);
}

// The pointer refers into `value` and holds only while that object is not changed. The kind is
// checked first because FindMember asserts on anything but an object.
const rapidjson::Value* jsonGetMember(const rapidjson::Value& value, const char* name) {
  if (!value.IsObject()) return nullptr;
  const auto found = value.FindMember(name);
  return found == value.MemberEnd() ? nullptr : &found->value;
}

// Accepts only integers that fit 32 bits: 3.0 and 3000000000 are both refused.
bool jsonGetInt(const rapidjson::Value& value, const char* name, int32_t& out) {
  const rapidjson::Value* member = jsonGetMember(value, name);
  if (!member || !member->IsInt()) return false;
  out = member->GetInt();
  return true;
}

// Integers count as numbers here, so 1 and 1.0 read alike.
bool jsonGetFloat(const rapidjson::Value& value, const char* name, float& out) {
  const rapidjson::Value* member = jsonGetMember(value, name);
  if (!member || !member->IsNumber()) return false;
  out = static_cast<float>(member->GetDouble());
  return true;
}

bool jsonGetDouble(const rapidjson::Value& value, const char* name, double& out) {
  const rapidjson::Value* member = jsonGetMember(value, name);
  if (!member || !member->IsNumber()) return false;
  out = member->GetDouble();
  return true;
}

// Takes true and false only; 0 and 1 are refused.
bool jsonGetBool(const rapidjson::Value& value, const char* name, bool& out) {
  const rapidjson::Value* member = jsonGetMember(value, name);
  if (!member || !member->IsBool()) return false;
  out = member->GetBool();
  return true;
}

bool jsonGetString(const rapidjson::Value& value, const char* name, KUtils::CharString& out) {
  const rapidjson::Value* member = jsonGetMember(value, name);
  if (!member || !member->IsString()) return false;
  out.assign(member->GetString(), static_cast<int>(member->GetStringLength()));
  return true;
}

bool jsonGetTransform(const rapidjson::Value& value, const char* name, KUtils::Transform& out) {
  std::array<float, 12> n;
  if (!readNumbers(jsonGetMember(value, name), n)) return false;
  out = {{{n[0], n[1], n[2]}, {n[3], n[4], n[5]}, {n[6], n[7], n[8]}}, {n[9], n[10], n[11]}};
  return true;
}

bool jsonGetPoint(const rapidjson::Value& value, const char* name, KUtils::Vector& out) {
  std::array<float, 3> n;
  if (!readNumbers(jsonGetMember(value, name), n)) return false;
  out = {n[0], n[1], n[2]};
  return true;
}

// Needs at least three numbers; a fourth is ignored.
bool jsonGetColor(const rapidjson::Value& value, const char* name, KUtils::Color& out) {
  std::array<float, 3> n;
  if (!readNumbers(jsonGetMember(value, name), n)) return false;
  out = {n[0], n[1], n[2]};
  return true;
}

// Copies the string's bytes as they stand, with no decoding; the explicit length keeps zero bytes
// inside.
bool jsonGetByteArray(const rapidjson::Value& value, const char* name, std::string& out) {
  const rapidjson::Value* member = jsonGetMember(value, name);
  if (!member || !member->IsString()) return false;
  out.assign(member->GetString(), member->GetStringLength());
  return true;
}

}  // namespace kldx
