// The byte layouts of the DR payloads: status record, renderer requests,
// asset and hash requests and replies, and the names of cached assets.
// Everything read from a peer is checked against the bytes that arrived.

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "kelo_dr1/md5.h"
#include "kelo_dr1/net_frame.h"
#include "kelo_dr1/render_server.h"

namespace KeloDR {
namespace {

// Writes the lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
void appendU32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The final NUL is written too, and the length fields of the requests count it: "a" takes two
// bytes.
void appendText(std::vector<uint8_t>& bytes, const char* text) {
  const size_t length = std::strlen(text) + 1;
  bytes.insert(bytes.end(), text, text + length);
}

// The low half comes first. The caller must have checked that eight bytes are there.
uint64_t readU64(const uint8_t* bytes) {
  return static_cast<uint64_t>(readU32(bytes)) | static_cast<uint64_t>(readU32(bytes + 4)) << 32;
}

// A NUL-terminated text of exactly `length` bytes at `bytes`.
bool takeText(const uint8_t* bytes, uint32_t length, std::string& text) {
  // The last byte must be NUL before the text is read, or assign would run past the end.
  if (length == 0 || bytes[length - 1] != '\0') return false;
  text.assign(reinterpret_cast<const char*>(bytes));
  // Rejects a NUL inside the text: five bytes holding "ab", NUL, "c", NUL yield a size of 2, and 3
  // is not 5. The output has been overwritten by then, so callers must ignore it on failure.
  return text.size() + 1 == length;
}

}  // namespace

void writeStatusRecord(uint8_t* record, uint32_t state, uint32_t threads, uint32_t rendererVersion,
                       const uint32_t clientOctets[4], const char* buildDate, const char* buildTime) {
  // The record must have room for kStatusRecordSize bytes. Clearing it first leaves zeros in the
  // bytes that no field fills, such as 32 to 51, instead of old memory.
  std::memset(record, 0, kStatusRecordSize);
  writeU32(record, kStatusRecordSize);
  writeU32(record + 4, state);
  writeU32(record + 8, threads);
  writeU32(record + 12, rendererVersion);
  for (int i = 0; i < 4; ++i) writeU32(record + 16 + 4 * i, clientOctets[i]);
  // Holds at most 49 characters and the NUL; a longer text is cut.
  std::snprintf(reinterpret_cast<char*>(record + 52), 50, "%s %s", buildDate, buildTime);
  record[kStatusRecordSize - 1] = 0;
}

// Returns 0 for data that is too short or does not begin with the expected mark, so a caller
// cannot tell that from a stored index of 0.
uint64_t changesEndIndex(const uint8_t* data, size_t length) {
  if (data == nullptr || length < 16 || std::memcmp(data, "KELO", 4) != 0) return 0;
  return readU64(data + 8);
}

std::vector<uint8_t> makeRendererRequest(uint32_t kind, uint32_t frame, uint64_t value) {
  std::vector<uint8_t> request;
  // The size counts itself: four words make 16 bytes, and the 64-bit value that every kind but 2
  // carries makes 24. The frame is sent for kinds 2 and 5 and is 0 otherwise.
  const uint32_t size = kind == 2 ? 16 : 24;
  appendU32(request, size);
  appendU32(request, 2);
  appendU32(request, kind);
  appendU32(request, kind == 2 || kind == 5 ? frame : 0);
  if (size == 24) {
    appendU32(request, static_cast<uint32_t>(value));
    appendU32(request, static_cast<uint32_t>(value >> 32));
  }
  return request;
}

std::vector<uint8_t> makeSceneRequest(uint64_t version) {
  std::vector<uint8_t> request;
  appendU32(request, 1);
  appendU32(request, static_cast<uint32_t>(version));
  appendU32(request, static_cast<uint32_t>(version >> 32));
  return request;
}

uint64_t sceneRequestVersion(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Data that is null, short or has a first word other than 1 reads as version 0.
  return bytes != nullptr && length >= 12 && readU32(bytes) == 1 ? readU64(bytes + 4) : 0;
}

// Both lengths stand before the texts, so the second text can be found without scanning the first:
// "a" and "bc" give lengths 2 and 3 and 17 bytes in all.
std::vector<uint8_t> makeAssetRequest(const char* clientPath, const char* serverPath) {
  std::vector<uint8_t> request;
  appendU32(request, 1);
  appendU32(request, static_cast<uint32_t>(std::strlen(clientPath) + 1));
  appendU32(request, static_cast<uint32_t>(std::strlen(serverPath) + 1));
  appendText(request, clientPath);
  appendText(request, serverPath);
  return request;
}

bool parseAssetRequest(const void* data, size_t length, std::string& clientPath, std::string& serverPath) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || length < 12 || readU32(bytes) != 1) return false;
  // Held in 64 bits so that the sum below cannot wrap: two lengths near 4 GB would in 32 bits add
  // up to a small number and pass the check.
  const uint64_t clientLength = readU32(bytes + 4);
  const uint64_t serverLength = readU32(bytes + 8);
  if (12 + clientLength + serverLength > length) return false;
  return takeText(bytes + 12, static_cast<uint32_t>(clientLength), clientPath) &&
         takeText(bytes + 12 + clientLength, static_cast<uint32_t>(serverLength), serverPath);
}

std::vector<uint8_t> makeHashRequest(const char* clientPath, uint32_t method) {
  std::vector<uint8_t> request;
  const uint32_t pathLength = static_cast<uint32_t>(std::strlen(clientPath) + 1);
  appendU32(request, pathLength + 13);
  appendU32(request, method);
  appendU32(request, pathLength);
  appendText(request, clientPath);
  return request;
}

bool parseHashRequest(const void* data, size_t length, uint32_t& method, std::string& clientPath) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || length < 12) return false;
  method = readU32(bytes + 4);
  const uint64_t pathLength = readU32(bytes + 8);
  if (12 + pathLength > length) return false;
  // The method has already been stored at this point, so it means something only if the result is
  // true.
  return takeText(bytes + 12, static_cast<uint32_t>(pathLength), clientPath);
}

std::vector<uint8_t> makeHashReply(uint32_t result, const uint8_t* hash, uint32_t length) {
  std::vector<uint8_t> reply;
  appendU32(reply, length + 12);
  appendU32(reply, result);
  appendU32(reply, length);
  // Without hash bytes the length must be 0, or parseHashReply finds fewer bytes than announced
  // and rejects the reply.
  if (hash != nullptr) reply.insert(reply.end(), hash, hash + length);
  return reply;
}

bool parseHashReply(const void* data, size_t length, uint32_t& result, std::vector<uint8_t>& hash) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || length < 12) return false;
  result = readU32(bytes + 4);
  const uint64_t hashLength = readU32(bytes + 8);
  if (12 + hashLength > length) return false;
  // A length of 0 is accepted and gives an empty hash, so a reply can carry just a result code.
  hash.assign(bytes + 12, bytes + 12 + hashLength);
  return true;
}

std::string payloadText(const void* data, int32_t length) {
  if (data == nullptr || length <= 0) return std::string();
  const char* text = static_cast<const char*>(data);
  // Ends at the first NUL or at the length, whichever comes first, so a payload without a
  // terminator is not read past its end.
  return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

// The digest covers the whole client path, so two files named wood.png in different folders get
// different cache names, while the same path always gets the same one. Port 7 gives 00007_, 32 hex
// digits, an underscore and wood.png.
std::string cacheFileName(const char* cacheFolder, int port, const char* clientPath) {
  uint8_t digest[16];
  computeMD5(clientPath, std::strlen(clientPath), digest);
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  const char* name = clientPath;
  for (const char* c = clientPath; *c != '\0'; ++c) {
    // Both separators count, whichever platform the client's path comes from.
    if (*c == '/' || *c == '\\') name = c + 1;
  }
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%05d", port);
  return std::string(cacheFolder) + "/" + prefix + "_" + hex + "_" + name;
}

// An empty result means the target was refused. Files go into a folder named after the port, so
// target tex/a.png on port 7 ends in 00007/tex/a.png.
std::string cacheTargetPath(const char* cacheFolder, int port, const char* target) {
  std::string relative(target);
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  const bool drive = relative.size() >= 2 && relative[1] == ':';
  if (relative.empty() || relative[0] == '/' || drive) return std::string();
  const std::filesystem::path normal = std::filesystem::path(relative).lexically_normal();
  // Checked after normalizing, when any step out of the folder has moved to the front: a/../../x
  // becomes ../x and is refused, while a/../b.png becomes b.png and is allowed. A lone dot would
  // name the folder itself.
  if (normal.empty() || normal == "." || normal.begin()->string() == "..") return std::string();
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%05d", port);
  return std::string(cacheFolder) + "/" + prefix + "/" + normal.generic_string();
}

}  // namespace KeloDR
