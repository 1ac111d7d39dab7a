/*
 * Tests the multipart/form-data builder and parser, both separately and against each other. The
 * builder collects parts and writes them with a boundary into a Buffer; the parser turns such a
 * body into a Form with a preamble, a linked list of items and an epilogue, or returns null when
 * the body is malformed. Building a body and appending a part from a Buffer both drain their
 * source, so the order of calls matters.
 */
#include "morvo_networking/http_multipart.h"

#include <gtest/gtest.h>

#include <string>

#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/http_headers.h"
#include "morvo_networking_private/http_server_private.h"

namespace Morvo::Networking {
namespace {

using Form = SimpleHttpRequest::MultipartForm;

// Pullup makes the bytes contiguous without consuming them, so a body can still be parsed after
// its text was compared.
std::string text(Buffer& buffer) {
  const uint64_t length = buffer.getLength();
  return length ? std::string(static_cast<const char*>(buffer.pullup(Buffer::kAll)), length) : std::string();
}

// The buffer is gone when this returns, while callers go on reading item data: the form must not
// depend on the buffer's lifetime.
std::unique_ptr<Form> parse(const std::string& body, const char* boundary) {
  Buffer buffer;
  buffer.append(body.data(), body.size());
  return parseMultipartBody(buffer, boundary);
}

// An empty item has no data pointer, and a string must not be built from null.
std::string itemData(const Form& form, const Form::Item* item) {
  const uint8_t* bytes = form.getDataBytes(item);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), item->length) : std::string();
}

TEST(HttpMultipartBuilder, WithoutPartsWritesTheCloseDelimiterBetweenPreambleAndEpilogue) {
  MultipartFormRequest builder;
  builder.preamble = "intro";
  builder.epilogue = "outro";
  Buffer body;
  KUtils::CharString contentType;
  builder.getRequestBody(body, &contentType);
  const std::string boundary = builder.getBoundary().ptr();
  // Searching backwards from position 0 can match only there, so this is a prefix test.
  EXPECT_EQ(boundary.rfind("----M", 0), 0u);
  EXPECT_EQ(boundary.back(), 'N');
  EXPECT_EQ(text(body), "intro\r\n--" + boundary + "--\r\noutro");
  EXPECT_EQ(std::string(contentType.ptr()), "multipart/form-data; boundary=" + boundary);

  // The generator starts from the same state every time.
  MultipartFormRequest other;
  Buffer otherBody;
  other.getRequestBody(otherBody, nullptr);
  EXPECT_EQ(std::string(other.getBoundary().ptr()), boundary);
}

TEST(HttpMultipartBuilder, AvoidsABoundaryThatOccursInAPart) {
  MultipartFormRequest probe;
  Buffer probeBody;
  probe.getRequestBody(probeBody, nullptr);
  // Builders start from the same generator state, so the probe reveals the boundary that the next
  // builder would pick. Placing it inside a part forces the collision.
  const std::string usual = probe.getBoundary().ptr();

  MultipartFormRequest builder;
  const std::string data = "xx" + usual + "yy";
  builder.appendPart(nullptr, data.data(), static_cast<unsigned>(data.size()));
  Buffer body;
  builder.getRequestBody(body, nullptr);
  const std::string chosen = builder.getBoundary().ptr();
  EXPECT_NE(chosen, usual);
  // The body opens with CR LF, which puts the first delimiter at offset 2.
  EXPECT_EQ(text(body).find("--" + chosen + "\r\n"), 2u);
}

TEST(HttpMultipartBuilder, PartsRoundTripThroughTheParser) {
  MultipartFormRequest builder;
  builder.setBoundary("abc");
  Headers headers;
  headers.setAndInspect("Content-Disposition", -1, "form-data; name=\"file\"", -1, false);
  headers.setAndInspect(Atom(Atom::ContentType).asName(), 0, "application/octet-stream", -1, false);
  // Six bytes with a NUL and a CR LF inside; without the explicit length the string would end at
  // the NUL. Neither may disturb the part's framing.
  const std::string binary("a\0b\r\nc", 6);
  builder.appendPart(&headers, binary.data(), static_cast<unsigned>(binary.size()));
  Buffer second;
  second.append("second", 6);
  builder.appendPart(nullptr, second);
  // Appending from a Buffer moves its content into the builder.
  EXPECT_EQ(second.getLength(), 0u);
  Buffer body;
  builder.getRequestBody(body, nullptr);
  EXPECT_EQ(text(body),
            "\r\n--abc\r\nContent-Disposition: form-data; name=\"file\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                binary + "\r\n--abc\r\n\r\nsecond\r\n--abc--\r\n");

  std::unique_ptr<Form> form = parseMultipartBody(body, "abc");
  ASSERT_TRUE(form);
  // The body starts with the CR LF before the first delimiter: one empty line.
  EXPECT_STREQ(form->preamble.ptr(), "");
  ASSERT_TRUE(form->first && form->first->next && !form->first->next->next);
  EXPECT_EQ(itemData(*form, form->first), binary);
  EXPECT_STREQ(form->first->headers.find("content-type", -1).value, "application/octet-stream");
  EXPECT_EQ(itemData(*form, form->first->next), "second");
  EXPECT_EQ(form->first->next->headers.count(), 0);

  // The parts' data went into the first body: a second body has empty parts.
  Buffer again;
  // Of a used part only the delimiter line is left: "\r\n--abc\r\n" twice, without header lines or
  // the blank line after them, and then the close delimiter.
  builder.getRequestBody(again, nullptr);
  EXPECT_EQ(text(again), "\r\n--abc\r\n\r\n--abc\r\n\r\n--abc--\r\n");
}

TEST(HttpMultipartParser, ReadsPreambleHeadersAndEpilogue) {
  std::unique_ptr<Form> form = parse(
      "line one\r\nline two\r\n--b\r\nName:\t\"quoted\"\r\nEmpty:\r\n\r\ndata\r\n--b--\r\nafter\r\nall", "b");
  ASSERT_TRUE(form);
  EXPECT_STREQ(form->preamble.ptr(), "line one\nline two");
  EXPECT_STREQ(form->epilogue.ptr(), "after\r\nall");
  ASSERT_TRUE(form->first);
  EXPECT_STREQ(form->first->headers.find("name", -1).value, "quoted");
  EXPECT_EQ(form->first->headers.find("Empty", -1).index, 1);
  EXPECT_EQ(itemData(*form, form->first), "data");
  // The offset counts from the byte after the first delimiter line to the item's data: 16 bytes
  // for the first header line, 8 for the second and 2 for the blank line, 26 in all.
  EXPECT_EQ(form->first->offset, std::string("Name:\t\"quoted\"\r\nEmpty:\r\n\r\n").size());
}

TEST(HttpMultipartParser, RefusesMalformedBodies) {
  const char* malformed[] = {
      "--b--\r\n\r\ndata\r\n--b--\r\n",        // first delimiter carries the close suffix
      "--bx\r\n\r\ndata\r\n--b--\r\n",         // first delimiter line longer than the delimiter
      "no delimiter\r\n",                       // runs out of lines
      "--b\r\n\r\ndata\r\n--b--",               // close delimiter without CR LF
      "--b\r\n\r\ndata without end",            // no delimiter after the data
      "--b\r\nno colon\r\n\r\ndata\r\n--b--\r\n",  // header line without colon
      "--b\r\n:value\r\n\r\ndata\r\n--b--\r\n",    // colon at position 0
      "--b\r\n\r\ndata\r\n--bjunk\r\n",         // delimiter not followed by CR LF
      "--b\r\n\r\ndata\r\n--b\r\n",             // a part that never ends
  };
  for (const char* body : malformed) EXPECT_FALSE(parse(body, "b")) << body;
  // An array rather than a pointer, so that sizeof covers the bytes after the embedded NUL; one is
  // taken off for the terminator.
  const char withNul[] = "--b\r\nA: x\0y\r\n\r\nd\r\n--b--\r\n";
  EXPECT_FALSE(parse(std::string(withNul, sizeof withNul - 1), "b"));
}

TEST(HttpMultipartParser, EmptyItemsHaveNoDataBytes) {
  // The first blank line ends the headers, and the next CR LF belongs to the delimiter, which
  // leaves no byte of data.
  std::unique_ptr<Form> form = parse("--b\r\n\r\n\r\n--b--\r\n", "b");
  ASSERT_TRUE(form);
  ASSERT_TRUE(form->first);
  EXPECT_EQ(form->first->length, 0u);
  EXPECT_EQ(form->getDataBytes(form->first), nullptr);
  EXPECT_EQ(form->getDataBytes(nullptr), nullptr);
}

}  // namespace
}  // namespace Morvo::Networking
