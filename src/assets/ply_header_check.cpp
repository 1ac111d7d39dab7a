#include "assets/ply_header_check.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kldx {

namespace {

// The bytes of one value of a PLY scalar type; none for a name PLY has not.
std::optional<uint64_t> plyScalarBytes(std::string_view type) {
  for (const std::string_view one : {"char", "uchar", "int8", "uint8"})
    if (type == one) return 1;
  for (const std::string_view two : {"short", "ushort", "int16", "uint16"})
    if (type == two) return 2;
  for (const std::string_view four : {"int", "uint", "float", "int32", "uint32", "float32"})
    if (type == four) return 4;
  for (const std::string_view eight : {"double", "float64"})
    if (type == eight) return 8;
  return std::nullopt;
}

std::vector<std::string_view> plyWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(line.find_first_of(" \t", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

struct PlyElement {
  std::string name;
  uint64_t count = 0;
  uint64_t entryBytes = 0;  // the least one entry takes
};

}  // namespace

std::string plyHeaderFault(std::string_view bytes, uint64_t fileBytes) {
  if (bytes.substr(0, 4) != "ply\n" && bytes.substr(0, 5) != "ply\r\n") return {};
  bool text = false;
  std::vector<PlyElement> elements;
  size_t at = 0;
  for (;;) {
    const size_t end = bytes.find('\n', at);
    // A header without its end is the reader's to refuse; one that goes
    // on past what was read is too long to be a header.
    if (end == std::string_view::npos)
      return fileBytes > bytes.size() ? "its header is longer than " + std::to_string(bytes.size()) + " bytes"
                                      : std::string();
    std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> words = plyWords(line);
    if (words.empty()) continue;
    if (words[0] == "end_header") break;
    if (words[0] == "format" && words.size() > 1) {
      text = words[1] == "ascii";
    } else if (words[0] == "element" && words.size() > 2) {
      PlyElement element{std::string(words[1]), 0, 0};
      const std::string_view count = words[2];
      const auto [next, error] = std::from_chars(count.data(), count.data() + count.size(), element.count);
      if (error != std::errc() || next != count.data() + count.size())
        return "element " + element.name + " has no count of entries (\"" + std::string(count) + "\")";
      elements.push_back(std::move(element));
    } else if (words[0] == "property" && !elements.empty()) {
      // A list holds at least its length; a text value at least a digit and
      // the space or line end after it.
      const std::optional<uint64_t> bytesOf =
          words.size() > 2 && words[1] == "list" ? plyScalarBytes(words[2])
                                                 : (words.size() > 1 ? plyScalarBytes(words[1]) : std::nullopt);
      elements.back().entryBytes += text ? 2 : bytesOf.value_or(1);
    }
  }
  uint64_t left = std::max<uint64_t>(fileBytes, bytes.size()) - at;
  for (const PlyElement& element : elements) {
    const uint64_t entryBytes = std::max<uint64_t>(element.entryBytes, 1);
    if (element.count > left / entryBytes) {
      std::ostringstream why;
      why << "its header claims " << element.count << " " << element.name << " entries of at least " << entryBytes
          << " bytes each, where " << left << " bytes are left for them";
      return why.str();
    }
    left -= element.count * entryBytes;
  }
  return {};
}

}  // namespace kldx
