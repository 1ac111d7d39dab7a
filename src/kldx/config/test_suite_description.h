#pragma once
// The description of a suite of scene tests that the built-in test runner
// works through: a JSON file
//   {"tests": {"base_path": "...", "results_file": "...", "force_reload": 0,
//              "test_cases": [{"name": "...", "klscene": "...", "kldx": "...",
//                              "samples_mult": 1.0}, ...]}}
// Scene paths are below "base_path"; the results file and the configuration
// files are beside the description.

#include <cstdint>

#include "kutils/strings/charstring.h"
#include "kutils/storage/table.h"

namespace kldx {

// What the runner takes from a description.
struct TestSuiteDescription {
  struct TestCase {
    KUtils::CharString name;
    KUtils::CharString scenePath;
    KUtils::CharString configPath;
    // The runner's fields, at their starting values.
    int32_t status = 0;
    int32_t directoryIndex = -1;
    float samplesMult = 1.0f;
    float sizeRatio = 1.0f;
    int32_t differentPixels = 0;
    float errorSum = 0.0f;
    float normalizedErrorSum = 0.0f;
  };

  bool valid = false;
  KUtils::CharString basePath;
  KUtils::CharString directory;  // the description file's folder
  KUtils::CharString resultsPath;
  int32_t forceReload = 0;
  KUtils::Table<TestCase, 100> tests;

  void reset();
};

// Fills `suite` from the description file at `path`; read `suite.valid` to
// know whether it can run. Failures are logged at error level.
void loadTestSuite(TestSuiteDescription& suite, const char* path);

}  // namespace kldx
