/*
 * Checks the JSON load, save and member helpers, with real files in a scratch directory where
 * files are involved. Failed loads are judged by their code, the function they name, their message
 * and, for files, the inner cause. Saves are judged by the exact bytes on disk and by what else is
 * left in the directory. Documents are built through the add helpers with the document's own
 * allocator, then saved, or printed compactly and read back. An error code tests true on failure,
 * whereas the getters return true on success.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "kldx/config/json_helpers.h"
#include "scratch_dir.h"

namespace {

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened reads
// as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// caller goes on.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(JsonHelpers, LoadErrorsCarryCodesAndOffsets) {
  ScratchDir dir;
  writeFile(dir / "cut.json", "{\"a\": [1, 2");
  // Opening a pipe for reading normally blocks until a writer appears, and /dev/zero has no end.
  // Both must be refused by file kind, not read.
  ASSERT_EQ(mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  struct Case {
    std::string path;
    int32_t code;
    std::string message;
    std::string cause;  // the reason below the head record, if any
  };
  const Case cases[] = {
      {dir / "missing.json", -1, "Failed to open file " + (dir / "missing.json") + " for reading",
       "No such file or directory"},
      {"/dev/zero", -1, "Failed to open file /dev/zero for reading", "not a regular file"},
      {dir / "pipe.json", -1, "Failed to open file " + (dir / "pipe.json") + " for reading", "not a regular file"},
      {dir / "cut.json", -2,
       "Failed to parse JSON file " + (dir / "cut.json") + " (at 11 bytes): Missing a comma or ']' after an array element.",
       ""},
  };
  // For files, -1 means that the file could not be opened and -2 that its text did not parse. The
  // cut text is 11 bytes long, so its error offset is the end of the input.
  for (const Case& c : cases) {
    rapidjson::Document doc;
    const KUtils::ErrorCode error = kldx::loadRapidJSONDocFromFile(doc, c.path.c_str());
    ASSERT_TRUE(error);
    EXPECT_EQ(error.getErrorCode(0), c.code);
    EXPECT_STREQ(error.head()->where, "kldx::loadRapidJSONDocFromFile");
    EXPECT_EQ(error.head()->message, c.message);
    // An open failure carries its reason as an inner record; a parse failure has none and compares
    // as "".
    EXPECT_EQ(error.head()->inner ? error.head()->inner->message : "", c.cause);
  }

  struct TextCase {
    const char* text;
    int32_t code;
    const char* message;
  };
  const TextCase texts[] = {
      {nullptr, -3, "empty or null string provided"},
      {"", -3, "empty or null string provided"},
      {"[1, 2", -4, "Failed to parse JSON string (at 5 bytes): Missing a comma or ']' after an array element."},
      {"[\"\\udc00\"]", -4, "Failed to parse JSON string (at 2 bytes): a low surrogate escape without its high half"},
      {"[NaN]", -4, "Failed to parse JSON string (at 1 bytes): Invalid value."},
  };
  // Strings use codes of their own, -3 for no text and -4 for a parse error. In the surrogate
  // case, offset 2 is the backslash, after the bracket and the quote.
  for (const TextCase& c : texts) {
    rapidjson::Document doc;
    const KUtils::ErrorCode error = kldx::loadRapidJSONDocFromCStr(doc, c.text);
    ASSERT_TRUE(error);
    EXPECT_EQ(error.getErrorCode(0), c.code);
    EXPECT_STREQ(error.head()->where, "kldx::loadRapidJSONDocFromCStr");
    EXPECT_STREQ(error.head()->message, c.message);
  }
}

TEST(JsonHelpers, ReadsAFileWithAByteOrderMarkAndLargerThanOneChunk) {
  ScratchDir dir;
  const std::string padding(70000, ' ');
  // The three mark bytes must be skipped before parsing. "n" comes after 70000 bytes of string and
  // as many blanks, so reading 7 shows that the parse got through both.
  writeFile(dir / "a.json", "\xEF\xBB\xBF{\"big\": \"" + std::string(70000, 'x') + "\"," + padding + "\"n\": 7}");
  rapidjson::Document doc;
  ASSERT_FALSE(kldx::loadRapidJSONDocFromFile(doc, (dir / "a.json").c_str()));
  int32_t n = 0;
  EXPECT_TRUE(kldx::jsonGetInt(doc, "n", n));
  EXPECT_EQ(n, 7);
  EXPECT_EQ(doc["big"].GetStringLength(), 70000u);
}

// Four-space indentation, arrays on one line, singles widened to double.
TEST(JsonHelpers, SavesTheFixedLayout) {
  ScratchDir dir;
  rapidjson::Document doc(rapidjson::kObjectType);
  // `inner` uses the document's allocator too, since it becomes part of the document and its
  // memory must last as long.
  auto& a = doc.GetAllocator();
  kldx::addJsonFloat(doc, "f", 0.1f, a);
  kldx::addJsonInt(doc, "i", -3, a);
  kldx::addJsonBool(doc, "b", true, a);
  kldx::jsonAddColor(doc, "c", {1.0f, 0.5f, 0.0f}, a);
  rapidjson::Value inner(rapidjson::kObjectType);
  // Of the next four calls two add nothing: an empty string and a null type are left out, so the
  // saved object holds just "s" and one "type".
  kldx::addJsonString(inner, "s", "t", a);
  kldx::addJsonString(inner, "empty", KUtils::CharString(), a);
  kldx::addJsonType(inner, "light", a);
  kldx::addJsonType(inner, nullptr, a);
  // AddMember moves the value and leaves `inner` null, so the object is read back below through
  // doc["o"].
  doc.AddMember("o", inner, a);
  const std::string path = dir / "out.json";
  ASSERT_FALSE(kldx::saveRapidJSONDocToFile(path.c_str(), doc));
  EXPECT_EQ(readFile(path),
            "{\n"
            "    \"f\": 0.10000000149011612,\n"
            "    \"i\": -3,\n"
            "    \"b\": true,\n"
            "    \"c\": [1.0, 0.5, 0.0],\n"
            "    \"o\": {\n"
            "        \"s\": \"t\",\n"
            "        \"type\": \"light\"\n"
            "    }\n"
            "}");
  KUtils::CharString compact;
  ASSERT_TRUE(kldx::jsonValueToString(compact, doc["o"]));
  EXPECT_STREQ(compact.ptr(), R"({"s":"t","type":"light"})");
}

TEST(JsonHelpers, ANonFiniteNumberFailsTheSaveAndKeepsTheOldFile) {
  ScratchDir dir;
  const std::string path = dir / "keep.json";
  writeFile(path, "{\"old\": 1}");
  rapidjson::Document doc(rapidjson::kObjectType);
  // JSON has no form for NaN, so the writer fails partway, after the save has begun.
  kldx::addJsonFloat(doc, "bad", std::numeric_limits<float>::quiet_NaN(), doc.GetAllocator());
  const KUtils::ErrorCode error = kldx::saveRapidJSONDocToFile(path.c_str(), doc);
  ASSERT_TRUE(error);
  EXPECT_EQ(error.getErrorCode(0), -2);
  EXPECT_EQ(readFile(path), "{\"old\": 1}");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A failed conversion drops the earlier text and leaves a null pointer, not "previous" or half a
  // document.
  KUtils::CharString text("previous");
  EXPECT_FALSE(kldx::jsonValueToString(text, doc));
  EXPECT_EQ(text.ptr(), nullptr);

  // The same unsaveable document gives -1 here, not -2, because opening the target comes before
  // writing.
  const KUtils::ErrorCode open = kldx::saveRapidJSONDocToFile((dir / "no/such/folder.json").c_str(), doc);
  ASSERT_TRUE(open);
  EXPECT_EQ(open.getErrorCode(0), -1);
  EXPECT_STREQ(open.head()->message, ("Failed to open file " + (dir / "no/such/folder.json") + " for writing").c_str());
}

TEST(JsonHelpers, SavesThroughALinkIntoTheFileItNamesKeepingItsMode) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "real");
  const std::string real = dir / "real/scene.pellorn";
  writeFile(real, "{\"old\": 1}");
  // The mode is set explicitly because the one from creation depends on the process's umask.
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  // A relative link, then a link to that link.
  ASSERT_EQ(symlink("real/scene.pellorn", (dir / "link.pellorn").c_str()), 0);
  ASSERT_EQ(symlink((dir / "link.pellorn").c_str(), (dir / "outer.pellorn").c_str()), 0);
  rapidjson::Document doc(rapidjson::kObjectType);
  kldx::addJsonInt(doc, "new", 2, doc.GetAllocator());
  // The save must resolve both links first. Replacing the given path itself would turn the outer
  // link into a plain file and leave the real one unchanged.
  ASSERT_FALSE(kldx::saveRapidJSONDocToFile((dir / "outer.pellorn").c_str(), doc));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "outer.pellorn"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.pellorn"));
  EXPECT_EQ(readFile(real), "{\n    \"new\": 2\n}");
  struct stat info{};
  ASSERT_EQ(stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // The temporary file was made beside the real file and is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"), {}), 1);
  // The three entries are the folder and the two links.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);

  // A new file gets the mode a plain create gives it.
  const mode_t mask = umask(027);
  ASSERT_FALSE(kldx::saveRapidJSONDocToFile((dir / "fresh.pellorn").c_str(), doc));
  umask(mask);
  ASSERT_EQ(stat((dir / "fresh.pellorn").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(JsonHelpers, TransformsAndPointsRoundTrip) {
  rapidjson::Document doc(rapidjson::kObjectType);
  // The twelve numbers are written as the three matrix rows, then the offset.
  const KUtils::Transform t{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {10, 11, 12}};
  kldx::addJsonTransform(doc, "t", t, doc.GetAllocator());
  KUtils::CharString text;
  ASSERT_TRUE(kldx::jsonValueToString(text, doc));
  EXPECT_STREQ(text.ptr(), R"({"t":[1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,12.0]})");
  KUtils::Transform back;
  ASSERT_TRUE(kldx::jsonGetTransform(doc, "t", back));
  EXPECT_EQ(back, t);
  KUtils::Vector point;
  // A point takes the first three numbers of a longer array, so z is 3.
  ASSERT_TRUE(kldx::jsonGetPoint(doc, "t", point));
  EXPECT_EQ(point.z, 3.0f);
}

// Getters read a member of their own kind only and leave `out` otherwise.
TEST(JsonHelpers, GettersRefuseOtherKinds) {
  rapidjson::Document doc;
  ASSERT_FALSE(kldx::loadRapidJSONDocFromCStr(
      doc, R"({"i": 4, "f": 2.5, "b": false, "s": "x", "a": [1, 2], "c": [0.5, 1, "g"], "big": 4294967296})"));
  const char* names[] = {"i", "f", "b", "s", "a", "c", "big", "missing"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string n = name;
    int32_t i = -1;
    // 2.5 is refused, not truncated, and 4294967296 is 2^32, too large for int32_t. The float
    // getter below accepts both, as well as the integer 4.
    EXPECT_EQ(kldx::jsonGetInt(doc, name, i), n == "i");
    float f = -1;
    EXPECT_EQ(kldx::jsonGetFloat(doc, name, f), n == "i" || n == "f" || n == "big");
    bool b = true;
    EXPECT_EQ(kldx::jsonGetBool(doc, name, b), n == "b");
    KUtils::CharString s;
    EXPECT_EQ(kldx::jsonGetString(doc, name, s), n == "s");
    std::string bytes;
    EXPECT_EQ(kldx::jsonGetByteArray(doc, name, bytes), n == "s");
    KUtils::Color color{9, 9, 9};
    // "a" has too few elements and "c" ends in a string after two good numbers. The colour must
    // stay at 9, 9, 9, so elements may not be stored before all three have been checked.
    EXPECT_FALSE(kldx::jsonGetColor(doc, name, color));
    EXPECT_EQ(color, (KUtils::Color{9, 9, 9}));
    KUtils::Transform t;
    EXPECT_FALSE(kldx::jsonGetTransform(doc, name, t));
  }
  // RapidJSON asserts when a member is looked up in a value that is no object, so the helpers must
  // test the kind first.
  rapidjson::Value notAnObject(3);
  int32_t i = 0;
  EXPECT_FALSE(kldx::jsonGetInt(notAnObject, "i", i));
  EXPECT_EQ(kldx::jsonGetMember(notAnObject, "i"), nullptr);
}

}  // namespace
