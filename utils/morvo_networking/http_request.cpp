#include <evhtp/evhtp.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "morvo_networking/http_endpoint.h"
#include "morvo_networking_private/http_common.h"
#include "morvo_networking_private/http_server_private.h"

namespace Morvo::Networking {

namespace {

constexpr char kMultipartPrefix[] = "multipart/form-data;";
constexpr size_t kMultipartPrefixLength = sizeof kMultipartPrefix - 1;
constexpr char kBoundaryParameter[] = "boundary=";
constexpr size_t kBoundaryParameterLength = sizeof kBoundaryParameter - 1;

// The value of the "boundary=" parameter among the parameters that follow
// the media type; false when there is none or a quoted value is not closed.
bool findBoundary(const char* parameters, const char*& value, size_t& length) {
  const char* p = parameters;
  while (*p) {
    if (std::strncmp(p, kBoundaryParameter, kBoundaryParameterLength) == 0) {
      const char* start = p + kBoundaryParameterLength;
      const bool quoted = *start == '"';
      if (quoted) ++start;
      const char* semicolon = std::strchr(start, ';');
      const char* end = semicolon ? semicolon : start + std::strlen(start);
      if (semicolon)
        while (end > start && end[-1] == ' ') --end;
      if (quoted) {
        if (end == start || end[-1] != '"') return false;
        --end;
      }
      value = start;
      length = static_cast<size_t>(end - start);
      return true;
    }
    // On to the next semicolon outside double quotes.
    bool inQuotes = false;
    while (*p && (inQuotes || *p != ';')) {
      if (*p == '"') inQuotes = !inQuotes;
      ++p;
    }
    if (!*p) break;
    ++p;
    while (*p == ' ') ++p;
  }
  return false;
}

// "" when `path` does not start with `prefix` (case ignored).
const char* afterPrefix(const char* path, const KUtils::CharString& prefix) {
  const size_t length = static_cast<size_t>(prefix.length());
  if (std::strlen(path) < length || (length && ::strncasecmp(path, prefix.ptr(), length) != 0)) return nullptr;
  return path + length;
}

void convertHeaders(evhtp_request_t* request, Headers& headers) {
  headers.setUseExternalStrings();
  evhtp_kv_t* header;
  TAILQ_FOREACH(header, request->headers_in, next) headers.setAndInspect(header->key, -1, header->val, -1, false);
}

}  // namespace

// --- RequestState ---------------------------------------------------------------

Headers& RequestState::convertedRequestHeaders() {
  if (parseFlags & HeadersConverted) return requestHeaders;
  convertHeaders(m_request, requestHeaders);
  if (requestHeaders.getFlags() & Headers::Error) parseFlags |= MultipartError;
  const Headers::const_iterator type = requestHeaders.find(Atom(Atom::ContentType).asName(), 0);
  if (type.index >= 0 && std::strncmp(type.value, kMultipartPrefix, kMultipartPrefixLength) == 0) {
    const char* parameters = type.value + kMultipartPrefixLength;
    while (*parameters == ' ') ++parameters;
    const char* value = nullptr;
    size_t length = 0;
    if (!findBoundary(parameters, value, length) || length == 0 || boundary.length() > 0) {
      parseFlags |= MultipartError;
    } else {
      boundary = KUtils::CharString(std::string(value, length).c_str());
      parseFlags |= BoundaryFound;
    }
  }
  parseFlags |= HeadersConverted;
  return requestHeaders;
}

// --- SimpleHttpRequest ----------------------------------------------------------

const char* SimpleHttpRequest::getMethod() const {
  return htparser_get_methodstr_m(evhtp_request_get_method(m_request));
}

const char* SimpleHttpRequest::getQueryParam(const char* name) const {
  if (!name || !m_request->uri || !m_request->uri->query) return nullptr;
  evhtp_kv_t* argument;
  TAILQ_FOREACH(argument, m_request->uri->query, next)
  if (::strcasecmp(argument->key, name) == 0) return argument->val ? argument->val : "";
  return nullptr;
}

KUtils::CharString SimpleHttpRequest::getUrl(UrlForm form) const {
  const char* path = m_request->uri->path->full;
  if (form == EndpointRelative) path = afterPrefix(path, m_state->endpoint->getPath());
  else if (form != FullPath) path = nullptr;
  if (!path) return KUtils::CharString("");
  std::string url = path;
  const auto* query = reinterpret_cast<const char*>(m_request->uri->query_raw);
  if (query && *query) url.append("?").append(query);
  return KUtils::CharString(url.c_str());
}

Headers& SimpleHttpRequest::requestHeaders() { return m_state->convertedRequestHeaders(); }

Headers& SimpleHttpRequest::responseHeaders() { return m_state->responseHeaders; }

void SimpleHttpRequest::getRequestBody(Buffer& out) {
  out.freeBuffer();
  moveInto(out, m_request->buffer_in);
}

void SimpleHttpRequest::writeResponse(Buffer& bytes) {
  if (bytes.getEvbuffer()) evbuffer_add_buffer(m_request->buffer_out, bytes.getEvbuffer());
}

void SimpleHttpRequest::writeResponse(const unsigned char* bytes, int length) {
  if (bytes && length > 0) evbuffer_add(m_request->buffer_out, bytes, static_cast<size_t>(length));
}

void SimpleHttpRequest::writeTextResponse(const char* text) {
  if (text) evbuffer_add(m_request->buffer_out, text, std::strlen(text));
}

int SimpleHttpRequest::isMultipartForm(const MultipartForm** out) {
  if (!out) return 0;
  *out = nullptr;
  if (m_state->form) {
    *out = m_state->form.get();
    return 1;
  }
  m_state->convertedRequestHeaders();
  if (m_state->parseFlags & RequestState::MultipartError) return 2;
  if (!(m_state->parseFlags & RequestState::BoundaryFound)) return 0;
  Buffer body;
  getRequestBody(body);
  m_state->form = parseMultipartBody(body, m_state->boundary.ptr());
  if (!m_state->form) {
    m_state->parseFlags |= RequestState::MultipartError;
    return 2;
  }
  *out = m_state->form.get();
  return 1;
}

// --- MultipartForm --------------------------------------------------------------

SimpleHttpRequest::MultipartForm::~MultipartForm() {
  while (Item* item = first) {
    first = item->next;
    delete item;
  }
}

const uint8_t* SimpleHttpRequest::MultipartForm::getDataBytes(const Item* item) const {
  if (!bytes || !item || item->length == 0) return nullptr;
  return bytes + item->offset;
}

void SimpleHttpRequest::MultipartForm::append(Item* item) {
  (last ? last->next : first) = item;
  last = item;
}

// --- IncomingPumpConnectionRequest ----------------------------------------------

KUtils::CharString IncomingPumpConnectionRequest::getUrlExtensions() const {
  const char* rest = afterPrefix(m_request->request->uri->path->full, m_request->endpoint->getPath());
  return KUtils::CharString(rest ? rest : "");
}

const char* IncomingPumpConnectionRequest::getUrlParam(const char* name) const {
  const evhtp_uri_t* uri = m_request->request->uri;
  if (!name || !uri || !uri->query) return nullptr;
  evhtp_kv_t* argument;
  TAILQ_FOREACH(argument, uri->query, next)
  if (std::strcmp(argument->key, name) == 0) return argument->val ? argument->val : "";
  return nullptr;
}

mgbool IncomingPumpConnectionRequest::isSsl() const { return m_request->worker->server()->isSsl(); }

Headers& IncomingPumpConnectionRequest::requestHeaders() {
  if (!m_request->requestHeadersConverted) {
    convertHeaders(m_request->request, m_request->requestHeaders);
    m_request->requestHeadersConverted = true;
  }
  return m_request->requestHeaders;
}

Headers& IncomingPumpConnectionRequest::responseHeaders() { return m_request->responseHeaders; }

}  // namespace Morvo::Networking
