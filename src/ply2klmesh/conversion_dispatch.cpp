#include <cstdio>

#include "conversions.h"

int runConverter(const std::vector<std::string>& arguments) {
  ConverterOptions options;
  if (const std::optional<std::string> error = parseConverterOptions(arguments, options)) {
    std::printf("%s\n", error->c_str());
    return 1;
  }
  const std::string extension = lowerExtension(options.input);
  if (extension == "ply" || extension == "obj") return convertInterchangeMesh(options);
  if (extension == "abc") return convertAlembic(options);
  std::printf("Input kind '%s' is not supported by this converter.\n", extension.c_str());
  return 2;
}
