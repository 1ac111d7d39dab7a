// The single-pass reader of the XML document.
#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "kutils/documents/pxml.h"
#include "pxml_text.h"

using KUtils::ErrorCode;
namespace XmlText = KUtils::XmlText;

namespace {

// The error formats take int for %d. The size limit checked before parsing keeps positions within
// that range.
int offsetOf(size_t position) { return static_cast<int>(position); }
int lengthOf(std::string_view text) { return static_cast<int>(text.size()); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first position from `from` whose character satisfies `stop`, or npos.
// (A plain loop: the character sets are small and the runs short, where
// find_first_of would search the set once per character.)
template <class Stop>
size_t scan(std::string_view text, size_t from, Stop stop) {
  for (size_t i = from; i < text.size(); ++i) {
    if (stop(text[i])) return i;
  }
  return std::string_view::npos;
}

}  // namespace

// One parse of a NUL-terminated input, appending to the document's nodes.
class PXML::Parser {
 public:
  // `parent` also becomes the current element, so the first tag read is attached under it.
  Parser(PXML& document, std::string_view input, int32_t parent, int32_t flags)
      : m_document(document), m_input(input), m_parent(parent), m_current(parent), m_flags(flags) {}

  // Goes from one '<' to the next, skips comments and instructions, and gives the other tags to
  // readTag. Running out of '<' is the normal end, so an empty input succeeds and adds nothing.
  ErrorCode run() {
    size_t position = 0;
    for (;;) {
      const size_t open = m_input.find('<', position);
      if (open == std::string_view::npos) break;
      // Replaced at each '<', so closeTag sees only the text directly before the closing tag.
      m_pending = m_input.substr(position, open - position);
      const std::string_view rest = m_input.substr(open);
      if (rest.starts_with("<!--")) {
        // The search starts after the opening "<!--", so its own dashes cannot end the comment. A
        // comment that never ends stops the scan, and only the root check below still runs.
        const size_t end = m_input.find("-->", open + 4);
        if (end == std::string_view::npos) break;
        position = end + 3;
        continue;
      }
      if (rest.starts_with("<?")) {
        // The rest of the instruction counts as text; scanning resumes at
        // the '?' or just before the '>'.
        const size_t question = m_input.find('?', open + 2);
        const size_t close = m_input.find('>', open + 2);
        if (question == std::string_view::npos && close == std::string_view::npos) break;
        // npos is the largest size_t, so a missing '?' loses the comparison. `close` is at least
        // open + 2, so close - 1 still lies beyond the '<' and the loop moves on.
        position = question < close ? question : close - 1;
        continue;
      }
      ErrorCode err = readTag(open, position);
      if (err) return err;
    }
    // The current element is back at the insertion parent once the opened elements have been
    // closed.
    if ((m_flags & FlagRootClosed) && m_current != m_parent) {
      return ErrorCode(nullptr, 1, "Root tag (<%s>) never closed", nameOf(m_parent >= 0 ? m_parent : 0));
    }
    return {};
  }

 private:
  const char* nameOf(int32_t index) const { return m_document.nameOf(index); }
  PXMLNode& node(int32_t index) { return m_document.node(index); }

  // A decoded copy of `text` in the document's string pool; `length` gets
  // the decoded length.
  const char* decodedCopy(std::string_view text, int32_t* length = nullptr) {
    // The space is sized by the encoded text, so decodeInto must not produce more bytes than it is
    // given.
    char* const space = m_document.m_strings.allocate(text.size() + 1);
    const size_t n = XmlText::decodeInto(text, space);
    space[n] = '\0';
    if (length) *length = static_cast<int32_t>(n);
    return space;
  }

  // The tag starting at `open`; `position` moves past it.
  ErrorCode readTag(size_t open, size_t& position) {
    size_t end = open + 1;
    for (; end < m_input.size() && m_input[end] != '>'; ++end) {
      if (m_input[end] == '<' && (m_flags & FlagNoOpeningInTag)) {
        // With no element opened yet there is no earlier tag to name, hence the separate message.
        if (m_last < 0) return ErrorCode(nullptr, 1, "Opening tag at byte %d before root tag is closed", offsetOf(end));
        return ErrorCode(nullptr, 1, "Opening tag at byte %d before previous tag (<%s>) is closed", offsetOf(end),
                         nameOf(m_last));
      }
    }
    // Without this flag, a tag cut off by the end of the input is read as if it ended there.
    if (end == m_input.size() && (m_flags & FlagNoEndInTag)) {
      if (m_last < 0) return ErrorCode(nullptr, 1, "Reached EOF before closing root tag");
      return ErrorCode(nullptr, 1, "Reached EOF before closing tag <%s>", nameOf(m_last));
    }
    // Trimming lets "< a >" read as "a", and lets the checks for '/' look at the first and last
    // real characters.
    const std::string_view body = XmlText::trim(m_input.substr(open + 1, end - open - 1));
    position = std::min(end + 1, m_input.size());
    if (body.starts_with('/')) return closeTag(body.substr(1), open);
    return openTag(body, open);
  }

  // Adds the node before reading its body, so its index is fixed and the attributes go straight
  // into it. Elements are numbered in the order of their opening tags, so a parent's index is
  // lower than its children's.
  ErrorCode openTag(std::string_view body, size_t open) {
    // An element has been opened before and the reader is back at the top level, so this tag would
    // start a second root.
    if ((m_flags & FlagSingleRoot) && m_last >= 0 && m_current == -1) {
      return ErrorCode(nullptr, -1, "Multiple root tags: <%s> and then <%.*s> at byte %d", nameOf(0), lengthOf(body),
                       body.data(), offsetOf(open));
    }
    const int32_t index = m_document.getNodeCount();
    m_document.m_nodes.emplace_back();
    node(index).m_index = index;
    node(index).m_parent = m_current;
    // The reference stays valid during the call because readTagBody fills the string pool but adds
    // no nodes.
    ErrorCode err = readTagBody(body, node(index));
    if (err) {
      // At the top level there is no parent to report, so the error goes out unwrapped.
      if (m_current < 0) return err;
      ErrorCode wrapped;
      const int32_t code = err.getErrorCode(0);
      ErrorCode::wrap(wrapped, err, nullptr, code, "Tag parent: %s (%d)", nameOf(m_current), m_current);
      return wrapped;
    }
    m_current = m_last = index;
    if (body.ends_with('/')) {
      // A non-null text marks the element as closed, so the next closing tag is not taken for its
      // own.
      node(index).m_text = m_document.m_strings.copy("");
      node(index).m_textLength = 1;
      // A self-closed element has no content, so what follows belongs to its parent again.
      m_current = node(index).m_parent;
    }
    return {};
  }

  // Closes the last opened element. Text between or after child elements is
  // dropped: an element with children keeps a null text.
  ErrorCode closeTag(std::string_view name, size_t open) {
    // A null text means the last opened element is still open, so this tag closes it. In
    // <a><b>x</b></a>, </b> stores "x" in b; at </a> b already has its text, so the reader only
    // moves up. The name check thus covers only elements closed before any child was opened.
    if (m_last >= 0 && !node(m_last).m_text) {
      if ((m_flags & FlagMatchClosingTag) && name != nameOf(m_last)) {
        return ErrorCode(nullptr, 1, "Closing tag (</%.*s>) at byte %d doesn't match last opening tag (<%s>)",
                         lengthOf(name), name.data(), offsetOf(open + 1), nameOf(m_last));
      }
      // The copy is non-null even for empty text, which is what marks the element as closed.
      node(m_last).m_text = decodedCopy(XmlText::trim(m_pending), &node(m_last).m_textLength);
    }
    // At the top level a surplus closing tag changes nothing.
    if (m_current >= 0) m_current = node(m_current).m_parent;
    return {};
  }

  // Reads the name and the attributes of a tag body into `target`.
  ErrorCode readTagBody(std::string_view body, PXMLNode& target) {
    // Stopping at '/' makes "br/" give the name "br". A body that starts with a space or '/' would
    // give an empty name, which is refused below.
    const std::string_view name = body.substr(0, scan(body, 0, [](char c) { return isSpace(c) || c == '/'; }));
    if (name.empty()) return ErrorCode(nullptr, -1, "Invalid tag name - no name or leading whitespace");
    if ((m_flags & FlagCheckTagNames) && !XmlText::isValidName(name)) {
      return ErrorCode(nullptr, -1, "Invalid characters in tagname: %.*s", lengthOf(name), name.data());
    }
    target.m_name = m_document.m_strings.copy(name);
    size_t i = name.size();
    for (;;) {
      // Skipping '/' as well as spaces lets the slash of a self-closed tag end the loop like the
      // end of the body.
      i = scan(body, i, [](char c) { return !isSpace(c) && c != '/'; });
      if (i == std::string_view::npos) return {};
      const size_t nameEnd = scan(body, i, [](char c) { return isSpace(c) || c == '='; });
      if (nameEnd == std::string_view::npos) {
        return ErrorCode(nullptr, -1, "Invalid attrib name - length overrun (not possible?)");
      }
      const std::string_view attribute = body.substr(i, nameEnd - i);
      if ((m_flags & FlagCheckAttributeNames) && !XmlText::isValidName(attribute)) {
        return ErrorCode(nullptr, -1, "Invalid attrib name - invalid characters: %.*s", lengthOf(attribute),
                         attribute.data());
      }
      // Searching onwards from the end of the name allows spaces around the '='.
      const size_t quote = scan(body, nameEnd, [](char c) { return c == '"' || c == '\''; });
      if (quote == std::string_view::npos) {
        return ErrorCode(nullptr, -2, "Missing opening quotation for attribute: %.*s", lengthOf(attribute),
                         attribute.data());
      }
      // Only the same kind of quote ends the value, so title='say "hi"' keeps its inner quotes.
      const size_t closing = body.find(body[quote], quote + 1);
      if (closing == std::string_view::npos) {
        return ErrorCode(nullptr, -3, "Missing closing quotation for attribute: %.*s", lengthOf(attribute),
                         attribute.data());
      }
      m_document.appendAttribute(target.m_attributes, {m_document.m_strings.copy(attribute),
                                                        decodedCopy(body.substr(quote + 1, closing - quote - 1))});
      // For the body item id="7", the name ends at 4, the attribute runs from 5 to 7, the quotes
      // are at 8 and 10, and reading goes on at 11.
      i = closing + 1;
    }
  }

  PXML& m_document;
  const std::string_view m_input;
  const int32_t m_parent;  // the insertion parent, -1 for the top level
  int32_t m_current;       // the element whose content is being read
  int32_t m_last = -1;     // the last opened element
  const int32_t m_flags;
  // A view into the input, so the buffer must outlive the parser.
  std::string_view m_pending;  // text since the last tag
};

ErrorCode PXML::ParseStreamStrict(PStream& stream, int32_t flags) {
  return ParseAndInsertStreamStrict(stream, -1, flags);
}

// Reads the whole stream and appends its elements under `parent`; a negative parent means the top
// level. If parsing fails, the nodes added up to then stay in the document.
ErrorCode PXML::ParseAndInsertStreamStrict(PStream& stream, int32_t parent, int32_t flags) {
  if (parent >= getNodeCount()) return ErrorCode(nullptr, 4, "Trying to insert XML with non-existent parent tag");
  parent = std::max(parent, -1);
  if (!stream.IsOpen()) {
    ErrorCode err = stream.Open();
    if (err) {
      ErrorCode result;
      ErrorCode::wrap(result, err, "PXML::ParseAndInsertStreamStrict", -1, "The provided stream could not be opened");
      return result;
    }
  }
  PStreamCloseGuard closeGuard(&stream);
  // The whole input is read at once; it must be smaller than 2 GiB.
  const int64_t size = stream.GetSize();
  // The limit leaves room for the two extra bytes and keeps the size within the int32_t that Read
  // takes.
  if (size < 0 || size > std::numeric_limits<int32_t>::max() - 2) {
    return ErrorCode(nullptr, 3, "Read data does not match file size (read: %d, file size: %lld)", 0,
                     static_cast<long long>(size));
  }
  const auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size) + 2);
  int32_t read = 0;
  ErrorCode err = stream.Read(buffer.get(), static_cast<int32_t>(size), read);
  if (err) {
    const KUtils::CharString text = err.toString();
    ErrorCode result;
    ErrorCode::wrap(result, err, "PXML::ParseAndInsertStreamStrict", -1,
                    "Error occurred while reading the input stream: %s", text.ptr());
    return result;
  }
  // A short read is an error, since the rest of the buffer was never initialised.
  if (read != size) {
    return ErrorCode(nullptr, 3, "Read data does not match file size (read: %d, file size: %d)", read,
                     static_cast<int>(size));
  }
  // The view below is built from a plain pointer and finds its length by this NUL.
  buffer[size] = '\0';
  // The input ends at its first NUL.
  return Parser(*this, std::string_view(buffer.get()), parent, flags).run();
}
