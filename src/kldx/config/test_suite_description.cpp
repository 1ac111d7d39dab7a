/*
 * Reads a suite description from JSON into a struct that is emptied first, so nothing of an
 * earlier load survives. The valid flag can become true only in the last statement of the load, so
 * an early return leaves it false even when some of the paths are already filled in.
 */
#include "kldx/config/test_suite_description.h"

#include "kldx/config/json_helpers.h"
#include "kldx/render_log.h"
#include "kutils/files/path_text.h"

namespace kldx {

void TestSuiteDescription::reset() {
  valid = false;
  basePath.clear();
  directory.clear();
  resultsPath.clear();
  forceReload = 0;
  tests.setCount(0);
}

void loadTestSuite(TestSuiteDescription& suite, const char* path) {
  suite.reset();
  rapidjson::Document doc;
  if (const KUtils::ErrorCode error = loadRapidJSONDocFromFile(doc, path)) {
    logError("%s", error.toString().ptr());
    return;
  }
  const rapidjson::Value* tests = jsonGetMember(doc, "tests");
  if (!tests) return;
  if (!tests->IsObject()) {
    logError("Test suite load: '%s' member must be an object !", "tests");
    return;
  }
  jsonGetString(*tests, "base_path", suite.basePath);
  suite.directory = KUtils::getPathDirectory(path);
  KUtils::CharString resultsFile;
  jsonGetString(*tests, "results_file", resultsFile);
  // Without a file name the folder itself would be taken for the results file.
  if (resultsFile.length() > 0) suite.resultsPath = KUtils::joinPath(suite.directory.ptr(), resultsFile.ptr());
  // An absent member keeps the 0 from reset; one that is present but not readable as an integer
  // ends the load before any test case is read.
  if (jsonGetMember(*tests, "force_reload") && !jsonGetInt(*tests, "force_reload", suite.forceReload)) {
    logError("Test suite load: '%s' member must be an integer !", "force_reload");
    return;
  }
  if (const rapidjson::Value* cases = jsonGetMember(*tests, "test_cases"); cases && cases->IsArray()) {
    for (const rapidjson::Value& element : cases->GetArray()) {
      // Elements that are not objects are passed over without a message, so a case's index in the
      // suite can be lower than its index in the file.
      if (!element.IsObject()) continue;
      TestSuiteDescription::TestCase test;
      jsonGetString(element, "name", test.name);
      jsonGetString(element, "klscene", test.scenePath);
      jsonGetString(element, "kldx", test.configPath);
      jsonGetFloat(element, "samples_mult", test.samplesMult);
      test.scenePath = KUtils::joinPath(suite.basePath.ptr(), test.scenePath.ptr());
      test.configPath = KUtils::joinPath(suite.directory.ptr(), test.configPath.ptr());
      suite.tests.append(std::move(test));
    }
  }
  suite.valid = suite.basePath.length() > 0 && suite.resultsPath.length() > 0 && suite.tests.count() > 0;
}

}  // namespace kldx
