#include "morvo_networking/http_multipart.h"

#include <event2/buffer.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/http_headers.h"
#include "morvo_networking_private/http_server_private.h"

namespace Morvo::Networking {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kDashes = "--";
// Any non-zero start works; a fixed one gives a builder without collisions
// the same boundary every time.
constexpr uint64_t kBoundarySeed = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kBoundaryMultiplier = 0xE116586Dull;

uint32_t nextBoundaryWord(uint64_t& state) {
  state ^= state >> 20;
  state ^= state << 41;
  state ^= state >> 5;
  return static_cast<uint32_t>(state * kBoundaryMultiplier);
}

bool bufferContains(const Buffer& buffer, std::string_view text) {
  if (buffer.getLength() < text.size()) return false;
  evbuffer_ptr found = evbuffer_search(buffer.getEvbuffer(), text.data(), text.size(), nullptr);
  return found.pos >= 0;
}

bool textContains(const KUtils::CharString& text, std::string_view needle) {
  return text.ptr() && std::string_view(text.ptr()).find(needle) != std::string_view::npos;
}

// Takes one CR LF terminated line off the front of the body.
bool takeLine(Buffer& body, std::string& line) {
  size_t length = 0;
  char* text = evbuffer_readln(body.getEvbuffer(), &length, EVBUFFER_EOL_CRLF_STRICT);
  if (!text) return false;
  line.assign(text, length);
  std::free(text);
  return true;
}

}  // namespace

// --- MultipartFormRequest ---------------------------------------------------------

void MultipartFormRequest::appendPart(const Headers* headers, Buffer& data) {
  Buffer& part = m_parts.emplace_back();
  if (headers)
    for (Headers::const_iterator it = headers->enumerate(); it.index >= 0; it.next())
      part.appendf("%s: %s\r\n", it.keyName(), it.value);
  part.append(kCrLf.data(), kCrLf.size());
  part.appendBuf(data);
}

void MultipartFormRequest::appendPart(const Headers* headers, const void* bytes, unsigned length) {
  Buffer data;
  data.append(bytes, length);
  appendPart(headers, data);
}

void MultipartFormRequest::setBoundary(const char* boundary) { m_boundary = KUtils::CharString(boundary); }

void MultipartFormRequest::generateBoundary() {
  uint64_t state = kBoundarySeed;
  for (;;) {
    const uint32_t first = nextBoundaryWord(state);
    const uint32_t second = nextBoundaryWord(state);
    const uint32_t third = nextBoundaryWord(state);
    char candidate[48];
    std::snprintf(candidate, sizeof candidate, "----M%x%x%xN", third, second, first);
    const std::string_view text(candidate);
    const bool collides = textContains(preamble, text) || textContains(epilogue, text) ||
                          std::any_of(m_parts.begin(), m_parts.end(),
                                      [&](const Buffer& part) { return bufferContains(part, text); });
    if (!collides) {
      m_boundary = KUtils::CharString(candidate);
      return;
    }
  }
}

void MultipartFormRequest::getRequestBody(Buffer& out, KUtils::CharString* contentType) {
  if (m_boundary.length() == 0) generateBoundary();
  const std::string_view boundary(m_boundary.ptr());
  Buffer body;
  if (preamble.ptr()) body.append(preamble.ptr(), static_cast<uint64_t>(preamble.length()));
  for (Buffer& part : m_parts) {
    body.appendf("\r\n--%s\r\n", m_boundary.ptr());
    body.appendBuf(part);
  }
  body.appendf("\r\n--%s--\r\n", m_boundary.ptr());
  if (epilogue.ptr()) body.append(epilogue.ptr(), static_cast<uint64_t>(epilogue.length()));
  out.moveAssign(&body);
  if (contentType) {
    const std::string type = "multipart/form-data; boundary=" + std::string(boundary);
    *contentType = KUtils::CharString(type.c_str());
  }
}

// --- Parsing ------------------------------------------------------------------------

std::unique_ptr<SimpleHttpRequest::MultipartForm> parseMultipartBody(Buffer& source, const char* boundaryText) {
  using Form = SimpleHttpRequest::MultipartForm;
  auto form = std::make_unique<Form>();
  form->body.moveAssign(&source);
  Buffer& body = form->body;
  if (body.getLength() > static_cast<uint64_t>(INT32_MAX) || !body.getEvbuffer()) return nullptr;

  const std::string delimiter = std::string(kDashes) + boundaryText;
  std::string line;
  std::string preamble;
  bool firstLine = true;
  for (;;) {
    if (!takeLine(body, line)) return nullptr;
    if (line == delimiter) break;
    if (line.compare(0, delimiter.size(), delimiter) == 0) return nullptr;
    if (!firstLine) preamble += '\n';
    preamble += line;
    firstLine = false;
  }
  form->preamble = KUtils::CharString(preamble.c_str());

  const size_t size = body.getLength();
  const auto* bytes = static_cast<const uint8_t*>(body.pullup(Buffer::kAll));
  const std::string_view text(reinterpret_cast<const char*>(bytes), bytes ? size : 0);
  const std::string partEnd = std::string(kCrLf) + delimiter;
  size_t position = 0;
  for (bool closed = false; !closed;) {
    auto item = std::make_unique<Form::Item>();
    item->headers.setUnquoteValuesIfNeeded();
    for (;;) {
      const size_t end = text.find(kCrLf, position);
      if (end == std::string_view::npos) return nullptr;
      const std::string_view header = text.substr(position, end - position);
      position = end + kCrLf.size();
      if (header.empty()) break;
      const size_t colon = header.find(':');
      if (colon == std::string_view::npos || colon == 0 || header.find('\0') != std::string_view::npos)
        return nullptr;
      size_t valueStart = colon + 1;
      while (valueStart < header.size() && (header[valueStart] == ' ' || header[valueStart] == '\t')) ++valueStart;
      item->headers.setAndInspect(header.data(), static_cast<int>(colon), header.data() + valueStart,
                                  static_cast<int>(header.size() - valueStart), false);
      if (item->headers.getFlags() & Headers::Error) return nullptr;
    }
    const size_t dataEnd = text.find(partEnd, position);
    if (dataEnd == std::string_view::npos) return nullptr;
    size_t after = dataEnd + partEnd.size();
    if (text.compare(after, kDashes.size(), kDashes) == 0) {
      closed = true;
      after += kDashes.size();
    }
    if (text.compare(after, kCrLf.size(), kCrLf) != 0) return nullptr;
    item->offset = position;
    item->length = static_cast<uint32_t>(dataEnd - position);
    form->append(item.release());
    position = after + kCrLf.size();
  }
  if (position < text.size())
    form->epilogue = KUtils::CharString(std::string(text.substr(position)).c_str());
  form->bytes = bytes;
  return form;
}

}  // namespace Morvo::Networking
