#pragma once
// A parsed material file as the plug-in conversion reads it: its plug-in
// entries in document order, each with its parameters, their value kinds and
// values. The material-library reader fills it; the reader is a role, since
// the scene holds whichever one the program has.
#include <cstdint>
#include <string>
#include <vector>

#include "kutils/errors/error_code.h"

namespace kldx {

// Value kind bits of a material-file parameter.
namespace KLMatValue {
// Base kinds.
inline constexpr uint32_t kNumeric = 1;
inline constexpr uint32_t kInteger = 2;
inline constexpr uint32_t kText = 4;
// Element kinds of numeric values.
inline constexpr uint32_t kFloat = 8;
inline constexpr uint32_t kFloat3 = 16;
inline constexpr uint32_t kFloat4 = 32;
inline constexpr uint32_t kMatrix = 64;
inline constexpr uint32_t kTransform = 128;
// Arrangement.
inline constexpr uint32_t kSingle = 256;
inline constexpr uint32_t kList = 512;
}  // namespace KLMatValue

struct KLMatParameter {
  std::string name;
  // The type name as written in the file ("color", "plugin", "string" ...).
  std::string typeName;
  // Marked as user data by the file; never copied onto a plug-in.
  bool userData = false;
  uint32_t kind = 0;
  // Numeric values, items times components (1, 3, 4, 9 or 12); integer
  // values; text values (plug-in references and strings).
  std::vector<float> floats;
  std::vector<int32_t> ints;
  std::vector<std::string> texts;
};

struct KLMatEntry {
  int32_t id = 0;
  std::string instanceName;
  std::string typeName;
  std::vector<KLMatParameter> parameters;
};

struct KLMatDocument {
  // The folder relative file paths of the document are read against; empty
  // when the document has no path.
  std::string folder;
  // In document order; ids rise with it.
  std::vector<KLMatEntry> entries;

  // The text values of `parameter`, relative paths joined to the folder.
  std::vector<std::string> filePaths(const KLMatParameter& parameter) const;
};

// Reads material-file text into a document.
class KLMatParsing {
 public:
  // The reader's error, or none. `documentPath` (may be empty) is the
  // file the text came from.
  virtual KUtils::ErrorCode parseXML(const std::string& text, const std::string& documentPath,
                                     KLMatDocument& document) = 0;

 protected:
  ~KLMatParsing() = default;
};

}  // namespace kldx
