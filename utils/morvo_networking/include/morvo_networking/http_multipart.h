#pragma once
// The client side of "multipart/form-data" bodies: parts are collected with
// their headers and joined into one request body with a boundary that occurs
// in none of them.

#include <list>

#include <kutils/strings/charstring.h>

#include "morvo_networking/buffer.h"
#include "morvo_networking/export.h"

namespace Morvo::Networking {

class Headers;

class MORVO_API MultipartFormRequest {
 public:
  MultipartFormRequest() = default;
  MultipartFormRequest(const MultipartFormRequest&) = delete;
  MultipartFormRequest& operator=(const MultipartFormRequest&) = delete;
  ~MultipartFormRequest() = default;

  // A part made of every entry of `headers` as "name: value" lines, an empty
  // line and the data, which is moved out of `data`; `headers` may be null.
  void appendPart(const Headers* headers, Buffer& data);
  void appendPart(const Headers* headers, const void* bytes, unsigned length);
  // Null removes the boundary, so that the next body generates one.
  void setBoundary(const char* boundary);
  const KUtils::CharString& getBoundary() const { return m_boundary; }
  // Replaces `out` by the whole body; the parts' data moves into it, so a
  // second call yields the delimiters around empty parts. `contentType`
  // (optional) receives "multipart/form-data; boundary=...".
  void getRequestBody(Buffer& out, KUtils::CharString* contentType);

  // Text before the first delimiter and after the last; empty unless the
  // owner fills them.
  KUtils::CharString preamble;
  KUtils::CharString epilogue;

 private:
  void generateBoundary();

  std::list<Buffer> m_parts;
  KUtils::CharString m_boundary;
};

}  // namespace Morvo::Networking
