// Times the strict XML reader beside pugixml on the same generated file:
// elements with attributes, comments, entities and text.
//
//   pxml_bench [elements] [rounds]

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kutils/documents/pxml.h"

namespace {

using Clock = std::chrono::steady_clock;

// A document of `elements` leaf elements in groups of 100.
std::string makeDocument(int elements) {
  std::string xml = "<?xml version=\"1.0\"?>\n<library version=\"2\">\n";
  for (int i = 0; i < elements; ++i) {
    // A group opens at every index divisible by 100 and closes at the 99th after it or at the last
    // element, so 250 elements open at 0, 100 and 200 and close at 99, 199 and 249.
    if (i % 100 == 0) xml += "  <!-- group " + std::to_string(i / 100) + " -->\n  <group id=\"" + std::to_string(i / 100) + "\">\n";
    xml += "    <material name=\"mat_" + std::to_string(i) + "\" type=\"brdf &amp; layered\" index=\"" +
           std::to_string(i) + "\">diffuse &lt;0.5&gt; texture_" + std::to_string(i % 977) + ".png</material>\n";
    if (i % 100 == 99 || i + 1 == elements) xml += "  </group>\n";
  }
  xml += "</library>\n";
  return xml;
}

// Keeps the shortest round, since interference from the rest of the system can only lengthen one.
// With no rounds the 1e30 start value is returned.
template <class F>
double bestSeconds(int rounds, F&& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int elements = argc > 1 ? std::atoi(argv[1]) : 800000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "pxml_bench.xml";
  const std::string document = makeDocument(elements);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before either parser opens it.
  std::ofstream(file, std::ios::binary) << document;

  int32_t nodes = 0;
  // The reader is built and destroyed inside the timed call, so each round pays for allocation and
  // release as well as parsing.
  const double ours = bestSeconds(rounds, [&] {
    PXML xml;
    const KUtils::ErrorCode err = xml.ParseFileStrict(file.c_str(), PXML::FlagsStrict);
    if (err) std::fprintf(stderr, "parse failed: %s\n", err.toString().ptr());
    nodes = xml.getNodeCount();
  });
  size_t pugiNodes = 0;
  const double pugi = bestSeconds(rounds, [&] {
    pugi::xml_document xml;
    if (!xml.load_file(file.c_str())) std::fprintf(stderr, "pugixml failed\n");
    // pugixml's default flags drop comments and whitespace-only text, so only the groups are
    // counted: 8000 for 800000 elements.
    pugiNodes = static_cast<size_t>(std::distance(xml.child("library").children().begin(),
                                                  xml.child("library").children().end()));
  });
  std::filesystem::remove(file);
  std::printf("%.1f MB, %d elements (%zu groups), best of %d rounds\n", static_cast<double>(document.size()) / 1e6,
              nodes, pugiNodes, rounds);
  // A ratio above 1 means the strict reader took longer.
  std::printf("strict reader %8.3f s   pugixml %8.3f s   ratio %.2f\n", ours, pugi, ours / pugi);
  return 0;
}
