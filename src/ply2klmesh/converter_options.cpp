#include "converter_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace {

// A whole decimal number in [low, high], nothing else.
std::optional<int32_t> integerIn(const std::string& text, int32_t low, int32_t high) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < low || value > high) return std::nullopt;
  return value;
}

bool takesValue(const std::string& option) {
  return option == "-smoothAngle" || option == "-frame" || option == "-padding" || option == "-alembicMode" ||
         option == "-subdivisionLevel" || option == "-preserveMapBordersMode";
}

}  // namespace

std::optional<std::string> parseConverterOptions(const std::vector<std::string>& arguments, ConverterOptions& options) {
  if (arguments.size() < 2) return std::string("usage: ply2klmesh <input> <output.klmesh> [options]");
  options.input = arguments[0];
  options.output = arguments[1];
  for (size_t i = 2; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "-flipYZ") {
      options.flipYZ = true;
    } else if (option == "-flipNormals") {
      options.flipNormals = true;
    } else if (option == "-smoothNormals") {
      options.smoothNormals = true;
    } else if (option == "-oneFramePerFile") {
      options.oneFramePerFile = true;
    } else if (option == "-subdivideAllMeshes") {
      options.subdivide = true;
    } else if (option == "-subdivideUVs") {
      options.subdivideUVs = true;
    } else if (option == "-preserveGeomBorders") {
      options.preserveGeometryBorders = true;
    } else if (!takesValue(option)) {
      return "Unknown option " + option;
    } else {
      if (i + 1 >= arguments.size()) return option + " needs a value";
      const std::string& value = arguments[++i];
      const auto bad = [&option, &value] { return "Bad value '" + value + "' of " + option; };
      if (option == "-smoothAngle") {
        char* end = nullptr;
        options.smoothAngle = std::strtof(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !(options.smoothAngle >= 0.0f && options.smoothAngle <= 360.0f))
          return bad();
      } else if (option == "-frame") {
        options.frame = integerIn(value, 0, 2147483647);
        if (!options.frame) return bad();
      } else if (option == "-padding") {
        const std::optional<int32_t> padding = integerIn(value, 0, 10);
        if (!padding) return bad();
        options.padding = *padding;
      } else if (option == "-alembicMode") {
        const std::optional<int32_t> mode = integerIn(value, 0, 1);
        if (!mode) return bad();
        options.alembicMode = *mode;
      } else if (option == "-subdivisionLevel") {
        const std::optional<int32_t> level = integerIn(value, 0, 10000);
        if (!level) return bad();
        if (*level > kMaxSubdivisionLevel)
          return "Subdivision level " + value + " is above the converter's limit of " +
                 std::to_string(kMaxSubdivisionLevel);
        options.subdivisionLevel = *level;
      } else if (option == "-preserveMapBordersMode") {
        if (value == "none")
          options.mapBordersMode = 0;
        else if (value == "internal")
          options.mapBordersMode = 1;
        else if (value == "all")
          options.mapBordersMode = 2;
        else
          return bad();
      }
    }
  }
  return std::nullopt;
}

std::string lowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

std::string frameFileName(const std::string& output, int32_t frame, int32_t padding) {
  std::string base = output;
  if (lowerExtension(base) == "klmesh") base.resize(base.size() - 7);
  std::string number = std::to_string(frame);
  if (static_cast<int32_t>(number.size()) < padding)
    number.insert(0, static_cast<size_t>(padding) - number.size(), '0');
  return base + "." + number + ".klmesh";
}
