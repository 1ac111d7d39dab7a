/*
 * Turns a material document in XML into a container of plugin and parameter nodes with typed
 * values, and from there into the plain entries of a KLMatDocument. KLMatFileParser::parseXML
 * makes the container, stores the document path in node 0 and calls the free parseXML, which picks
 * the DocumentReader routine by the root's version attribute. The reader adds a node first, then
 * its members, then its value, and removes a parameter node whose value does not read. Type codes
 * join base, shape and arrangement bits; they decide how many texts make up one item and which
 * vector of a value holds them. Node 0 is the root and must exist before a document is read.
 */
#include "assets/klmat_parser.h"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "kutils/files/path_text.h"
#include "kutils/streams/pbuf_stream.h"
#include "kutils/streams/pstream.h"
#include "kutils/documents/pxml.h"

namespace KUtils::KLMatParser {

namespace {

// Stored in members that are merely set or not set; readers of such flags test getMember for null
// and ignore the text.
constexpr const char* kMarker = "\x01";

// Which of the five text slots a member bit shares.
int slotOf(uint32_t bit) {
  switch (bit) {
    case 1: case 128: case 2048: return 0;
    case 2: case 32: case 512: return 1;
    case 4: case 64: case 1024: return 2;
    case 8: case 256: case 4096: return 3;
    case 16: return 4;
    default: return -1;
  }
}

// Takes a whole type code and looks at its shape bits alone. A color, 0x11, holds shape bit 16 and
// gives 3. No known shape gives 0, so a caller that divides by the result has to rule that out.
int componentsOf(uint32_t type) {
  switch (type & Type::kShapeMask) {
    case 8: return 1;
    case 16: return 3;
    case 32: return 4;
    case 64: return 9;
    case 128: return 12;
    default: return 0;
  }
}

bool equalsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

// A number followed by nothing but white space, in the "C" form.
template <class T>
bool readNumber(const char* text, T& out) {
  // A null text counts as unreadable; that is how an empty entry of a number list makes the list
  // fail.
  if (!text) return false;
  while (isSpace(*text)) ++text;
  // from_chars takes a minus but no plus, so a plus is skipped here. In "+-5" it stays and the
  // text fails.
  if (*text == '+' && text[1] != '-') ++text;
  const char* end = text + std::strlen(text);
  // from_chars ignores the locale, so "1.5" reads the same under a decimal comma.
  const auto [ptr, ec] = std::from_chars(text, end, out);
  if (ec != std::errc() || ptr == text) return false;
  for (const char* p = ptr; p < end; ++p) {
    // "1.5 " reads, "1.5f" does not.
    if (!isSpace(*p)) return false;
  }
  return true;
}

// The strict decimal version attribute: white space and a sign allowed,
// anything else gives 0; negative values count as 0.
int32_t readVersion(const char* text) {
  int32_t version = 0;
  if (!text) return 0;
  while (isSpace(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, version);
  // Unlike readNumber this allows no trailing white space: "+1" gives 1, while "1 " and "1.0" give
  // 0. For the document itself, 0 selects the version 0 layout, as does a missing attribute.
  if (ec != std::errc() || ptr != end || negative) return 0;
  return version;
}

// Reads one document into the container.
class DocumentReader {
 public:
  // Keeps references to the document and the container, so both must outlive the reader.
  DocumentReader(const PXML& xml, DataContainer& container, bool raw)
      : xml_(xml), container_(container), raw_(raw) {}

  void readVersion0(int32_t root);
  // Returns an error where readVersion0 returns nothing: an unreadable value ends a version 1
  // document, but merely drops the parameter from a version 0 one.
  KUtils::ErrorCode readVersion1(int32_t root);

 private:
  // Takes a negative node as absent, so the result of child() can be passed straight in.
  const char* text(int32_t node) const { return node >= 0 ? xml_.getNode(node).getText() : nullptr; }
  const char* attribute(int32_t node, const char* name) const { return xml_.getAttribute(node, name); }
  int32_t child(int32_t parent, const char* name) const { return xml_.findNext(parent, name, parent); }
  std::vector<int32_t> childElements(int32_t parent) const {
    KUtils::Table<int32_t> table;
    xml_.getChildren(parent, table);
    return std::vector<int32_t>(table.data(), table.data() + table.count());
  }
  // Element names are compared with their letter case, unlike the type words and the "list"
  // element.
  std::vector<int32_t> childrenNamed(int32_t parent, const char* name) const {
    std::vector<int32_t> named;
    for (const int32_t c : childElements(parent)) {
      if (std::strcmp(xml_.getNode(c).getName(), name) == 0) named.push_back(c);
    }
    return named;
  }
  bool named(int32_t node, const char* name, bool ignoreCase) const {
    const char* n = xml_.getNode(node).getName();
    return ignoreCase ? strcasecmp(n, name) == 0 : std::strcmp(n, name) == 0;
  }
  void setPluginMembers(int32_t plugin, int32_t element, const char* nameAttribute, const char* typeAttribute,
                        const char* classAttribute);

  void readParameter0(int32_t plugin, int32_t parameter);
  // False means that this word does not fit the value, and the caller may try another on the same
  // node.
  bool readWord0(int32_t node, int32_t value, const std::string& word, bool list);
  bool collect0(int32_t element, uint32_t type, bool listItem, std::vector<const char*>& texts) const;
  bool componentTransform(int32_t element, std::vector<float>& out) const;
  // The list element a list value's items are in: the element after the
  // value element.
  int32_t listElement(int32_t value) const {
    const int32_t next = value + 1;
    // The count test covers a value element that is the last node of the document.
    return next < xml_.getNodeCount() && named(next, "list", true) ? next : -1;
  }

  bool readProp1(int32_t node, int32_t prop, uint32_t type);
  static void collect1(const PXML& xml, const std::vector<int32_t>& elements, uint32_t type, const char* ownText,
                       std::vector<const char*>& texts);

  const PXML& xml_;
  DataContainer& container_;
  bool raw_;
};

// Serves both layouts, which differ in the attributes that hold name, type and class. The plugin
// node must have been added already, as the result of findNode is used untested.
void DocumentReader::setPluginMembers(int32_t plugin, int32_t element, const char* nameAttribute,
                                      const char* typeAttribute, const char* classAttribute) {
  DataContainer::Node* node = container_.findNode(plugin);
  node->setMember(Member::kInstanceName, nameAttribute);
  node->setMember(Member::kPluginType, attribute(element, typeAttribute));
  node->setMember(Member::kPluginClass, attribute(element, classAttribute));
  // The version as the one character of its value.
  const char version[2] = {static_cast<char>(readVersion(attribute(element, "version"))), 0};
  // Version 0 makes this an empty text, which still replaces the default that addPluginNode
  // stored.
  node->setMember(Member::kPluginVersion, version);
}

// Walks Asset, plugin, keloplugin, parameters, parameter. The instance name comes from the asset's
// url, the plugin's type and class from the keloplugin element.
void DocumentReader::readVersion0(int32_t root) {
  for (const int32_t asset : childrenNamed(root, "Asset")) {
    const int32_t pluginElement = child(asset, "plugin");
    const int32_t kelo = pluginElement >= 0 ? child(pluginElement, "keloplugin") : -1;
    // An asset without a keloplugin element leaves no node behind.
    if (kelo < 0) continue;
    const int32_t plugin = container_.addPluginNode();
    setPluginMembers(plugin, kelo, attribute(asset, "url"), "name", "type");
    const int32_t parameters = child(kelo, "parameters");
    if (parameters < 0) continue;
    for (const int32_t parameter : childrenNamed(parameters, "parameter")) readParameter0(plugin, parameter);
    if (const int32_t preview = child(asset, "preview"); preview >= 0) {
      // The preview belongs to the root, not to the plugin, so with several assets the last one
      // read here stays.
      container_.findNode(0)->setMember(Member::kPreview, text(preview) ? text(preview) : "");
    }
  }
}

// Settles which type words the parameter may have, then keeps the first one its value reads as.
// The node is added before that is known, so each failing way out after addChildNode has to remove
// it.
void DocumentReader::readParameter0(int32_t plugin, int32_t parameter) {
  const char* typeText = attribute(parameter, "type");
  if (!typeText) return;
  std::string type = typeText;
  // A list names its item type in a second attribute; without that nothing can be read, and no
  // node is made.
  const bool list = equalsNoCase(type, "list");
  if (list) {
    const char* listType = attribute(parameter, "listType");
    if (!listType) return;
    type = listType;
  }
  // Leaves before addChildNode, so parameters of an output type do not appear in the container.
  if (type.starts_with("output ")) return;
  const int32_t node = container_.addChildNode(plugin);
  DataContainer::Node* member = container_.findNode(node);
  member->setMember(Member::kParamName, attribute(parameter, "name"));
  const char* userData = attribute(parameter, "isUserData");
  if (userData && userData[0] == '1') member->setMember(Member::kUserData, kMarker);
  const char* handler = attribute(parameter, "handler");
  if (handler && std::strcmp(handler, "FileBrowserHandler") == 0) member->setMember(Member::kFilePath, kMarker);

  // Gives a bare texture parameter two readings: four color numbers, or else the text of a
  // texture.
  if (equalsNoCase(type, "texture")) type = "acolor texture";
  // The words are kept whole, however long: a long first word cannot drop
  // a second word that reads.
  const size_t space = type.find(' ');
  std::vector<std::string> words{type.substr(0, space)};
  if (space != std::string::npos) words.push_back(type.substr(space + 1));
  const uint32_t arrangement = list ? Type::kList : Type::kSingle;

  const int32_t value = child(parameter, "value");
  // Without a value element only a text type can stand, stored as having no data: "acolor texture"
  // is kept as "texture", a plain "float" is removed.
  if (value < 0) {
    for (const std::string& word : words) {
      const uint32_t code = typeCode(word);
      if ((code & Type::kBaseMask) != Type::kText) continue;
      member->setMember(Member::kParamType, word.c_str());
      // setValue returns false when there is no data, yet it has stored the type by then, so the
      // result is not looked at.
      container_.setValue(node, code | arrangement | Type::kNoData, {}, 0);
      return;
    }
    container_.removeNode(node);
    return;
  }
  const bool emptyValue = childElements(value).empty() && (!text(value) || !*text(value));
  // An empty element would read as a number type without data and hide the second word. Dropping
  // the first word makes an empty "acolor texture" an unset texture.
  if (words.size() == 2 && !list && (typeCode(words[0]) & Type::kBaseMask) != Type::kText && emptyValue) {
    words.erase(words.begin());
  }
  for (const std::string& word : words) {
    // The order of the words decides: the number form is tried first, the text form after it.
    if (readWord0(node, value, word, list)) return;
  }
  container_.removeNode(node);
}

// Reads the value as one type word and stores it. On false the node may hold a half-made value,
// which the next word's setValue replaces or removeNode drops.
bool DocumentReader::readWord0(int32_t node, int32_t value, const std::string& word, bool list) {
  const uint32_t code = typeCode(word);
  if (code == 0) return false;
  const uint32_t type = code | (list ? Type::kList : Type::kSingle);
  const uint32_t shape = code & Type::kShapeMask;
  DataContainer::Node* member = container_.findNode(node);
  // Component forms describe a transform by rotation, scale, mirror and offset, so they go through
  // componentTransform and not through collect0.
  if (word.starts_with("component")) {
    if (shape != 64 && shape != 128) return false;
    std::vector<float> floats;
    int32_t items = 0;
    if (!list) {
      if (!componentTransform(value, floats)) return false;
      items = 1;
    } else {
      const int32_t entries = listElement(value);
      if (entries < 0) return false;
      for (const int32_t entry : childrenNamed(entries, "entry")) {
        std::vector<float> item;
        // A broken entry ends the list, but the items before it are kept. A plain list, further
        // down, fails as a whole instead.
        if (!componentTransform(entry, item)) break;
        floats.insert(floats.end(), item.begin(), item.end());
        ++items;
      }
    }
    // Twelve numbers an item, a matrix and an offset.
    container_.setFloats(node, type, std::move(floats), items);
    // The numbers are a finished matrix by now, so the type name says so; raw reading keeps the
    // component word.
    member->setMember(Member::kParamType, raw_ ? word.c_str() : shape == 64 ? "matrix" : "transform");
    // Also reached with an empty list: setFloats then marks the value as having no data, and the
    // parameter stays.
    return true;
  }
  std::vector<const char*> texts;
  int32_t items = 1;
  if (!list) {
    if (!collect0(value, type, false, texts)) return false;
  } else {
    const int32_t entries = listElement(value);
    if (entries < 0) return false;
    // Entries are counted, not texts, so that an empty entry keeps its place.
    items = 0;
    for (const int32_t entry : childrenNamed(entries, "entry")) {
      if (!collect0(entry, type, true, texts)) return false;
      ++items;
    }
  }
  // Integers and texts are passed as shape 8, one text an item.
  const int32_t components = componentsOf((code & Type::kBaseMask) == Type::kFloat ? code : 8);
  // For a single value the texts are divided by the numbers an item takes: four texts of an acolor
  // give 1. The max guards the division against an unknown shape.
  const int32_t count = list ? items : static_cast<int32_t>(texts.size()) / std::max(components, 1);
  if (!texts.empty() && !container_.setValue(node, type, texts, count)) return false;
  // An element that is there but empty counts as read: the type is kept and the value marked as
  // having no data.
  if (texts.empty()) container_.setValue(node, type | Type::kNoData, {}, 0);
  // Set last, so that the name is that of the word that fitted.
  member->setMember(Member::kParamType, word.c_str());
  return true;
}

// Appends the texts of one value or list entry, whole items at a time, with missing parts filled
// in. False means the element does not have the layout its shape needs; the texts themselves are
// first read as numbers in setValue.
bool DocumentReader::collect0(int32_t element, uint32_t type, bool listItem, std::vector<const char*>& texts) const {
  if (child(element, "times") >= 0 || child(element, "values") >= 0) {
    // An animated value reads its first key.
    const int32_t values = child(element, "values");
    if (values < 0) return false;
    const int32_t list = child(values, "list");
    const int32_t entry = list >= 0 ? child(list, "entry") : -1;
    if (entry < 0) return false;
    // From here on the first key stands in for the element, and its parts are read as those of a
    // plain value.
    element = entry;
  }
  const bool numeric = (type & Type::kBaseMask) == Type::kFloat;
  const uint32_t shape = numeric ? type & Type::kShapeMask : 8;
  const std::vector<int32_t> parts = childElements(element);
  if (shape == 8) {
    const char* own = text(element);
    if (own && *own) {
      texts.push_back(own);
    } else if (listItem) {
      // A null holds the place of an empty list entry: setValue turns it into an empty string in a
      // text list and fails on it in a number list. A single empty value adds nothing.
      texts.push_back(nullptr);
    }
    return true;
  }
  if (shape == 16 || shape == 32) {
    if (parts.empty()) return false;
    static const char* const kMissing[] = {"0", "0", "0", "1"};
    const size_t n = shape == 16 ? 3 : 4;
    // Parts that are absent become 0, and the fourth becomes 1: an acolor with three parts gets
    // "1" as its last number. Surplus parts are ignored.
    for (size_t i = 0; i < n; ++i) texts.push_back(i < parts.size() ? text(parts[i]) : kMissing[i]);
    return true;
  }
  if (shape == 64 || shape == 128) {
    if (parts.empty()) return false;
    // Fills absent cells from the identity, the fourth row being a zero offset. A matrix with two
    // rows gets 0 0 1 as its third.
    static const char* const kIdentity[4][3] = {{"1", "0", "0"}, {"0", "1", "0"}, {"0", "0", "1"}, {"0", "0", "0"}};
    const size_t rows = shape == 64 ? 3 : 4;
    for (size_t r = 0; r < rows; ++r) {
      const std::vector<int32_t> cells = r < parts.size() ? childElements(parts[r]) : std::vector<int32_t>{};
      // Filled cell by cell, so a short row is completed as well as a missing one.
      for (size_t c = 0; c < 3; ++c) texts.push_back(c < cells.size() ? text(cells[c]) : kIdentity[r][c]);
    }
    return true;
  }
  return false;
}

// Gives twelve numbers: three rows of three and an offset or, read raw, the components as they
// stand in kNames. The element must hold exactly one child, and the named parts are looked up in
// that.
bool DocumentReader::componentTransform(int32_t element, std::vector<float>& out) const {
  const std::vector<int32_t> inner = childElements(element);
  if (inner.size() != 1) return false;
  static const char* const kNames[12] = {"x_rotation", "y_rotation", "z_rotation", "x_scale", "y_scale",
                                         "z_scale",    "x_mirror",   "y_mirror",   "z_mirror", "x_offset",
                                         "y_offset",   "z_offset"};
  static const char* const kRawOffsets[3] = {"x_offset_raw", "y_offset_raw", "z_offset_raw"};
  // What a missing or unreadable part counts as: no rotation, scale 1, not mirrored, no offset.
  float v[12] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
  // A local copy, since a missing raw offset turns raw reading off for this one transform and not
  // for the reader.
  bool raw = raw_;
  for (int i = 0; i < 12; ++i) {
    int32_t found = -1;
    if (raw && i >= 9) {
      found = child(inner[0], kRawOffsets[i - 9]);
      // Without the raw form the plain names go on from here.
      if (found < 0) raw = false;
    }
    if (found < 0) found = child(inner[0], kNames[i]);
    float number = 0;
    // readNumber failing leaves the default of that part in place and does not fail the transform.
    if (found >= 0 && readNumber(text(found), number)) v[i] = number;
  }
  // Also taken when raw reading was asked for but a raw offset was missing, so the result is then
  // a matrix.
  if (!raw) {
    constexpr float kRadians = 0.017453292f;
    const float x = v[0] * kRadians, y = v[1] * kRadians, z = v[2] * kRadians;
    // A mirror flag other than 0 flips the sign of its scale: scale 2 with mirror 1 acts as -2.
    const float sx = v[6] != 0 ? -v[3] : v[3];
    const float sy = v[7] != 0 ? -v[4] : v[4];
    const float sz = v[8] != 0 ? -v[5] : v[5];
    const float cx = std::cos(x), snx = std::sin(x), cy = std::cos(y), sny = std::sin(y), cz = std::cos(z),
                snz = std::sin(z);
    // Rz * Ry * Rx, then the scales along the columns, row by row.
    const float m[3][3] = {{cz * cy, cz * sny * snx - snz * cx, cz * sny * cx + snz * snx},
                           {snz * cy, snz * sny * snx + cz * cx, snz * sny * cx - cz * snx},
                           {-sny, cy * snx, cy * cx}};
    // Overwrites v[0] to v[8], which is possible because rotations, scales and mirrors were copied
    // to locals above; v[9] to v[11] already hold the offset. A z rotation of 90 with unit scales
    // gives, up to rounding, the rows 0 -1 0, 1 0 0 and 0 0 1.
    for (int r = 0; r < 3; ++r) {
      v[r * 3 + 0] = m[r][0] * sx;
      v[r * 3 + 1] = m[r][1] * sy;
      v[r * 3 + 2] = m[r][2] * sz;
    }
  }
  out.assign(v, v + 12);
  return true;
}

// Reads plugin elements right under the root, each with its prop elements. The first prop that
// does not read ends the document with an error; all that was stored before it stays in the
// container.
KUtils::ErrorCode DocumentReader::readVersion1(int32_t root) {
  DataContainer::Node* rootNode = container_.findNode(0);
  rootNode->setMember(Member::kVersion, kMarker);
  if (const int32_t preview = child(root, "preview"); preview >= 0) {
    rootNode->setMember(Member::kPreview, text(preview) ? text(preview) : "");
  }
  // Without the attribute this passes null, which clears the member.
  rootNode->setMember(Member::kCategory, attribute(root, "category"));
  // Every plugin element is read, the root's first child too.
  for (const int32_t element : childrenNamed(root, "plugin")) {
    const int32_t plugin = container_.addPluginNode();
    setPluginMembers(plugin, element, attribute(element, "name"), "type", "class");
    for (const int32_t prop : childrenNamed(element, "prop")) {
      const int32_t node = container_.addChildNode(plugin);
      DataContainer::Node* member = container_.findNode(node);
      const char* type = attribute(prop, "type");
      member->setMember(Member::kParamName, attribute(prop, "name"));
      member->setMember(Member::kParamType, type);
      const char* custom = attribute(prop, "custom");
      if (custom && custom[0] == '1') member->setMember(Member::kUserData, kMarker);
      const char* filePath = attribute(prop, "filepath");
      if (filePath && filePath[0] == '1') member->setMember(Member::kFilePath, kMarker);
      // A missing type becomes the empty word, which has no code, and so takes the error path
      // below.
      const uint32_t code = typeCode(type ? type : "");
      if (code == 0 || !readProp1(node, prop, code)) {
        // Removing the node keeps a prop without a value out of what the caller hands on together
        // with the error.
        container_.removeNode(node);
        return KUtils::ErrorCode("KUtils::KLMatParser::version1::parseXML_parse", 2,
                                 "Cannot parse a <value> tag with type = %s", type ? type : "");
      }
    }
  }
  return {};
}

// The version 1 counterpart of collect0. Parts are a flat list here: a matrix has its nine cells
// as direct children, not three rows of three. It has no failure of its own; an empty item simply
// adds no texts.
void DocumentReader::collect1(const PXML& xml, const std::vector<int32_t>& elements, uint32_t type,
                              const char* ownText, std::vector<const char*>& texts) {
  const bool numeric = (type & Type::kBaseMask) == Type::kFloat;
  const uint32_t shape = numeric ? type & Type::kShapeMask : 8;
  if (shape == 8) {
    // Integers, texts and single numbers are the element's own text; child elements are not looked
    // at.
    if (ownText && *ownText) texts.push_back(ownText);
    return;
  }
  if (elements.empty()) return;
  static const char* const kMissing[] = {"0", "0", "0", "1"};
  static const char* const kIdentity[] = {"1", "0", "0", "0", "1", "0", "0", "0", "1", "0", "0", "0"};
  const size_t n = static_cast<size_t>(componentsOf(shape));
  for (size_t i = 0; i < n; ++i) {
    if (i < elements.size()) {
      texts.push_back(xml.getNode(elements[i]).getText());
    } else {
      // Shapes 16 and 32 fill up with 0 0 0 1, the matrix shapes with the identity row by row. A
      // transform with nine cells gets a zero offset.
      texts.push_back(shape <= 32 ? kMissing[i] : kIdentity[i]);
    }
  }
}

// False comes from an unknown shape or from a number that does not read; readVersion1 turns both
// into its error.
bool DocumentReader::readProp1(int32_t node, int32_t prop, uint32_t code) {
  const uint32_t shape = (code & Type::kBaseMask) == Type::kFloat ? code & Type::kShapeMask : 8;
  // Lets through the shapes componentsOf knows, so the division below cannot be by zero.
  if (shape != 8 && shape != 16 && shape != 32 && shape != 64 && shape != 128) return false;
  const std::vector<int32_t> items = childrenNamed(prop, "li");
  // The "li" children alone make a list; unlike in version 0, the type attribute does not say so.
  const bool list = !items.empty();
  std::vector<const char*> texts;
  if (!list) {
    collect1(xml_, childElements(prop), code, text(prop), texts);
  } else {
    for (const int32_t item : items) collect1(xml_, childElements(item), code, text(item), texts);
  }
  const uint32_t type = code | (list ? Type::kList : Type::kSingle);
  // An empty prop is valid: it keeps its type and is marked as having no data.
  if (texts.empty()) {
    container_.setValue(node, type | Type::kNoData, {}, 0);
    return true;
  }
  const int32_t components = componentsOf(shape);
  // collect1 adds whole items, so this divides evenly: a list of two colors has 6 texts, and 6 / 3
  // is 2. Empty list items added nothing and are not counted.
  const int32_t count = static_cast<int32_t>(texts.size()) / components;
  return container_.setValue(node, type, texts, count);
}

}  // namespace

// The low bits are the base and 8 to 128 the shape: "color" 0x11 is 1 for numbers plus 16 for
// three of them, "string" 0x0C is 4 for text plus 8 for one. Words with the same code, such as
// color and vector, are told apart by kParamType alone.
uint32_t typeCode(const std::string& word) {
  struct Entry {
    const char* word;
    uint32_t code;
  };
  static constexpr Entry kTable[] = {
      {"float", 9},     {"double", 9},  {"bool", 0x0A},     {"integer", 0x0A},          {"string", 0x0C},
      {"plugin", 0x0C}, {"bitmap", 0x0C}, {"material", 0x0C}, {"light", 0x0C},          {"BRDF", 0x0C},
      {"texture", 0x0C}, {"list", 0x0C}, {"color", 0x11},    {"vector", 0x11},           {"acolor", 0x21},
      {"matrix", 0x41}, {"componentMatrix", 0x41}, {"transform", 0x81}, {"componentTransform", 0x81}};
  for (const Entry& e : kTable) {
    // Letter case is ignored; a word not in the table gives 0, which both readers refuse.
    if (equalsNoCase(word, e.word)) return e.code;
  }
  return 0;
}

const char* DataContainer::Node::getMember(uint32_t bit) const {
  // Null has two meanings: this kind of node has no such member, or the member is not set. The
  // mask test also stops a bit from reading a slot that holds another member here.
  if (!(mask_ & bit)) return nullptr;
  const int slot = slotOf(bit);
  return slot >= 0 && slots_[static_cast<size_t>(slot)] ? slots_[static_cast<size_t>(slot)]->c_str() : nullptr;
}

bool DataContainer::Node::setMember(uint32_t bit, const char* text) {
  const int slot = slotOf(bit);
  // A bit the node's kind lacks is refused, as writing it would overwrite the member that shares
  // the slot.
  if (!(mask_ & bit) || slot < 0) return false;
  auto& member = slots_[static_cast<size_t>(slot)];
  // Null clears the member, while an empty text leaves it set; getMember tells the two apart.
  if (text) {
    member = text;
  } else {
    member.reset();
  }
  return true;
}

// Leaves the root alone, with an empty version and a default name. Ids start at 1 again, so ids
// from before a reset may later name other nodes.
void DataContainer::reset() {
  nodes_.clear();
  children_.clear();
  parents_.clear();
  values_.clear();
  lastId_ = 0;
  Node& root = nodes_.emplace(0, Node(Member::kRootMask)).first->second;
  root.setMember(Member::kVersion, "");
  root.setMember(Member::kRootName, "klmat");
}

DataContainer::Node* DataContainer::findNode(int32_t id) {
  const auto found = nodes_.find(id);
  return found == nodes_.end() ? nullptr : &found->second;
}

const DataContainer::Node* DataContainer::findNode(int32_t id) const {
  const auto found = nodes_.find(id);
  return found == nodes_.end() ? nullptr : &found->second;
}

// Ids count up from 1 and are not reused after removeNode, which leaves lastId_ as it is.
int32_t DataContainer::addPluginNode() {
  const int32_t id = ++lastId_;
  Node& node = nodes_.emplace(id, Node(Member::kPluginMask)).first->second;
  node.setMember(Member::kPluginVersion, "\x0F");
  // The empty list is what makes this id a valid parent for addChildNode.
  children_[id];
  return id;
}

int32_t DataContainer::addChildNode(int32_t parent) {
  const auto list = children_.find(parent);
  // Nodes without a child list, the root and parameters among them, cannot be parents. The answer
  // is 0, the root's id, so a caller unsure of the parent must test it before setting members.
  if (list == children_.end()) return 0;
  const int32_t id = ++lastId_;
  nodes_.emplace(id, Node(Member::kParamMask));
  list->second.push_back(id);
  parents_[id] = parent;
  return id;
}

bool DataContainer::removeNode(int32_t id) {
  const auto parent = parents_.find(id);
  // Plugins and the root have no entry in parents_, so just parameters can be removed.
  if (id == 0 || parent == parents_.end()) return false;
  std::vector<int32_t>& siblings = children_[parent->second];
  std::erase(siblings, id);
  // Comes after the sibling list was looked up, since erasing ends the iterator that lookup used.
  parents_.erase(parent);
  nodes_.erase(id);
  values_.erase(id);
  return true;
}

// Starts a fresh value for a parameter node, dropping any former one, and corrects `type` for the
// caller too: setValue works out its number of texts from the corrected code. Null for a node that
// is missing or not a parameter.
DataContainer::Value* DataContainer::prepare(int32_t id, uint32_t& type, int32_t count) {
  const Node* node = findNode(id);
  if (!node || node->mask() != Member::kParamMask) return nullptr;
  const uint32_t base = type & Type::kBaseMask;
  // Integers and texts have one component whatever shape was asked for, and a number without a
  // shape is a single one.
  if (base == Type::kInteger || base == Type::kText || (type & Type::kShapeMask) == 0) {
    type = (type & ~Type::kShapeMask) | 8;
  }
  if ((type & Type::kArrangementMask) == 0) type |= Type::kSingle;
  Value& value = values_[id];
  value = Value{};
  value.type = type;
  // The count matters for lists alone; a single value is one item.
  value.items = (type & Type::kList) ? count : 1;
  if (base == 0) value.type |= Type::kNoData;
  return &value;
}

// Converts the texts into the vector of the base type. False does not mean nothing was stored: the
// value keeps its type, marked as having no data, unless the node itself was unsuitable.
bool DataContainer::setValue(int32_t id, uint32_t type, const std::vector<const char*>& texts, int32_t count) {
  Value* value = prepare(id, type, count);
  if (!value) return false;
  if ((value->type & Type::kNoData) || texts.empty()) {
    value->type |= Type::kNoData;
    return false;
  }
  const uint32_t base = type & Type::kBaseMask;
  // Two colors in a list want 2 * 3 = 6 texts, two strings want 2.
  const size_t wanted = base == Type::kFloat ? static_cast<size_t>(value->items) * componentsOf(type)
                                             : static_cast<size_t>(value->items);
  for (size_t i = 0; i < wanted; ++i) {
    // Too few texts are treated as nulls: a number fails on them, a text becomes empty.
    const char* text = i < texts.size() ? texts[i] : nullptr;
    bool read = true;
    if (base == Type::kFloat) {
      float number = 0;
      read = readNumber(text, number);
      value->floats.push_back(number);
    } else if (base == Type::kInteger) {
      int32_t number = 0;
      read = readNumber(text, number);
      value->ints.push_back(number);
    } else {
      value->texts.emplace_back(text ? text : "");
    }
    // One unreadable number discards the whole value, so that no half-filled vector is left; type
    // and item count remain.
    if (!read) {
      *value = Value{value->type | Type::kNoData, value->items, {}, {}, {}};
      return false;
    }
  }
  return true;
}

// Takes the numbers as they are, without comparing their count with the shape. Component matrices
// need this: their shape stands for 9 numbers, but they store 12.
bool DataContainer::setFloats(int32_t id, uint32_t type, std::vector<float> floats, int32_t count) {
  Value* value = prepare(id, type, count);
  if (!value) return false;
  value->floats = std::move(floats);
  if (value->floats.empty()) value->type |= Type::kNoData;
  return !value->floats.empty();
}

// The no-data mark is taken off, so an empty value still tells its type; 0 means that no value was
// stored.
uint32_t DataContainer::getValueType(int32_t id) const {
  const auto found = values_.find(id);
  return found == values_.end() ? 0 : found->second.type & ~Type::kNoData;
}

const DataContainer::Value* DataContainer::value(int32_t id) const {
  const auto found = values_.find(id);
  return found == values_.end() ? nullptr : &found->second;
}

std::vector<int32_t> DataContainer::pluginNodes() const {
  std::vector<int32_t> ids;
  for (const auto& [id, node] : nodes_) {
    if (node.mask() == Member::kPluginMask) ids.push_back(id);
  }
  return ids;
}

// A copy, in the order the children were added; empty for an unknown id.
std::vector<int32_t> DataContainer::children(int32_t id) const {
  const auto found = children_.find(id);
  return found == children_.end() ? std::vector<int32_t>{} : found->second;
}

bool DataContainer::getFilePaths(int32_t id, std::vector<std::string>& paths) const {
  // Cleared before the checks, so that a false result leaves no paths of an earlier call.
  paths.clear();
  const Value* v = value(id);
  if (!v || (v->type & Type::kBaseMask) != Type::kText || (v->type & Type::kNoData)) return false;
  const char* document = findNode(0)->getMember(Member::kDocumentPath);
  const KUtils::CharString folder = KUtils::getPathDirectory(document ? document : "");
  for (const std::string& text : v->texts) {
    // A relative path counts from the document's folder: with the document "/a/m.klmat", "c.png"
    // is joined to "/a". Absolute paths, and all paths when the folder is unknown, are given as
    // written.
    if (KUtils::isAbsolutePath(text.c_str()) || !folder.ptr() || !*folder.ptr()) {
      paths.push_back(text);
    } else {
      const KUtils::CharString joined = KUtils::joinPath(folder.ptr(), text.c_str());
      paths.emplace_back(joined.ptr() ? joined.ptr() : "");
    }
  }
  return true;
}

// Adds to the container without resetting it, so members set earlier, such as the document path,
// are there during and after the read.
KUtils::ErrorCode parseXML(PStream& stream, DataContainer& container, const int32_t* rawComponents) {
  PXML xml;
  if (KUtils::ErrorCode error = xml.ParseAndInsertStreamStrict(stream, -1, PXML::FlagsStrict)) return error;
  if (xml.getNodeCount() == 0) return KUtils::ErrorCode("KUtils::KLMatParser::parseXML", 0, "invalid KLMat");
  const int32_t root = 0;
  const int32_t version = readVersion(xml.getAttribute(root, "version"));
  const bool assets = std::strcmp(xml.getNode(root).getName(), "Assets") == 0;
  DataContainer::Node* rootNode = container.findNode(0);
  // A copy, since setMember on the next line replaces the text that getMember points to.
  const std::string kept = rootNode->getMember(Member::kRootName) ? rootNode->getMember(Member::kRootName) : "";
  rootNode->setMember(Member::kRootName, xml.getNode(root).getName());
  // A null rawComponents means the same as 0: components are turned into matrices.
  DocumentReader reader(xml, container, rawComponents && *rawComponents != 0);
  KUtils::ErrorCode error;
  if (version == 0) {
    reader.readVersion0(root);
  } else if (version == 1) {
    error = reader.readVersion1(root);
  }
  // Asset documents keep the name the container had.
  if (assets) container.findNode(0)->setMember(Member::kRootName, kept.c_str());
  return error;
}

}  // namespace KUtils::KLMatParser

namespace kldx {

namespace KLM = KUtils::KLMatParser;

KUtils::ErrorCode KLMatFileParser::parseXML(const std::string& text, const std::string& documentPath,
                                            KLMatDocument& document) {
  std::vector<char> bytes(text.begin(), text.end());
  // The stream gets the address of `bytes`, which is declared before it and so outlives it.
  PBufStream stream;
  stream.setBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  KLM::DataContainer container;
  // Stored before parsing, as getFilePaths takes the folder for relative paths from this member.
  container.findNode(0)->setMember(KLM::Member::kDocumentPath, documentPath.c_str());
  const int32_t raw = 0;
  KUtils::ErrorCode error = KLM::parseXML(stream, container, &raw);
  // Without a path the document's folder is left as the caller set it.
  if (!documentPath.empty()) {
    const KUtils::CharString folder = KUtils::getPathDirectory(documentPath.c_str());
    document.folder = folder.ptr() ? folder.ptr() : "";
  }
  // What was read before a version-1 failure is handed on with the error.
  for (const int32_t id : container.pluginNodes()) {
    const KLM::DataContainer::Node& node = *container.findNode(id);
    KLMatEntry entry;
    // The container's id, not a position in `entries`: parameters use up ids too, so after a
    // plugin 1 with three parameters the next plugin is 5.
    entry.id = id;
    entry.instanceName = node.getMember(KLM::Member::kInstanceName) ? node.getMember(KLM::Member::kInstanceName) : "";
    entry.typeName = node.getMember(KLM::Member::kPluginType) ? node.getMember(KLM::Member::kPluginType) : "";
    for (const int32_t child : container.children(id)) {
      const KLM::DataContainer::Node& param = *container.findNode(child);
      KLMatParameter p;
      p.name = param.getMember(KLM::Member::kParamName) ? param.getMember(KLM::Member::kParamName) : "";
      p.typeName = param.getMember(KLM::Member::kParamType) ? param.getMember(KLM::Member::kParamType) : "";
      p.userData = param.getMember(KLM::Member::kUserData) != nullptr;
      // A parameter without data is still listed with its name and type; just kind and numbers
      // keep their defaults.
      if (const KLM::DataContainer::Value* value = container.value(child); value && !(value->type & KLM::Type::kNoData)) {
        // The full code, list bit included. The item count is not passed on, and a component
        // matrix has 12 floats an item although its shape says 9.
        p.kind = value->type;
        p.floats = value->floats;
        p.ints = value->ints;
        p.texts = value->texts;
      }
      entry.parameters.push_back(std::move(p));
    }
    // Appended to what the document holds, so a document used twice collects the entries of both
    // reads.
    document.entries.push_back(std::move(entry));
  }
  return error;
}

KLMatParsing& defaultKLMatParser() {
  // Stateless: every parse has its own container.
  static KLMatFileParser parser;
  return parser;
}

}  // namespace kldx
