// Binary (crate) layers written by other programs, checked against the
// independent checker beside them, and damaged copies of them.
#include "crate_writer.h"
#include "memory_watchdog.h"
#include "test_paths.h"
#include "usd_test_folder.h"
#include "usdsupport/usda.h"

#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/vt/types.h"
#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/attribute.h"
#include "pxr/usd/usd/stage.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

// Opens crate files through SdfLayer and UsdStage and checks what comes back in four ways. The
// spec listing is compared with that of a Python script run as a separate process, and single
// fields are compared with values written in a table. Altered copies of good files, and files
// built in memory by CrateWriter, go through one helper that writes the bytes to disk, opens them
// and returns the diagnostics as text. Most tests are driven by tables, so a new case is usually a
// new row. The format has to be registered before a layer is opened, which the fixtures and the
// stage test shown here with a direct call do themselves.
PXR_NAMESPACE_USING_DIRECTIVE

namespace {

std::string CrateDataFile(const std::string& name) { return std::string(USD_DATA) + "/" + name; }

// A file that cannot be opened gives an empty string and no error, so callers assert on the size
// or on emptiness before they use the bytes.
std::string CrateReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// These words have to match the kinds CheckerListing keeps, since the two listings are compared as
// plain strings. "Other" is not among those kinds, so a spec of an unlisted type makes the
// comparison fail instead of being dropped.
const char* CrateSpecKind(SdfSpecType type) {
    switch (type) {
        case SdfSpecTypeAttribute: return "Attribute";
        case SdfSpecTypePrim: return "Prim";
        case SdfSpecTypePseudoRoot: return "PseudoRoot";
        case SdfSpecTypeRelationship: return "Relationship";
        case SdfSpecTypeVariant: return "Variant";
        case SdfSpecTypeVariantSet: return "VariantSet";
        default: return "Other";
    }
}

// "<kind> <path>" of every spec the checker lists.
std::set<std::string> CheckerListing(const std::string& file) {
    // The single quotes keep a path with spaces together as one shell argument.
    const std::string command = "python3 '" + CrateDataFile("check_crate.py") + "' '" + file + "'";
    std::set<std::string> specs;
    FILE* pipe = ::popen(command.c_str(), "r");
    // The empty set is not mistaken for agreement: the caller expects a listing that is not empty.
    if (!pipe) return specs;
    char line[4096];
    // Filters the script's output: a line whose first word is not one of these kinds is passed
    // over, so the script may print other lines as well.
    static const std::set<std::string> kinds = {"Attribute",    "Prim",    "PseudoRoot",
                                                "Relationship", "Variant", "VariantSet"};
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream words(line);
        std::string kind, path;
        if (words >> kind >> path && kinds.contains(kind)) specs.insert(kind + " " + path);
    }
    // pclose gives the exit status of the command, so a missing interpreter or a script that stops
    // halfway fails the test even if some specs were already listed.
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return specs;
}

// Paths are relative to USD_DATA. Both extensions appear, .usd and .usdc, so binary content is
// also met under the extension that does not promise it.
const char* const kCrateFiles[] = {
    "crate/v0.0.1_testUsdFileFormats_crate.usd",
    "crate/v0.0.1_testHasDefiningSpecifier.usdc",
    "crate/v0.0.1_valueClip_p.10.00.usd",
    "crate/v0.4.0_animatedTop_top.geom.usd",
    "crate/v0.7.0_crate07SinglePayload.usdc",
    "crate/v0.7.0_Ball.maya.usd",
    "crate/v0.8.0_variants.usdc",
    "crate/v0.8.0_clean_flat.usdc",
    "composition/crateRelocates/model.usdc",
    "composition/crateRelocates/root_no_relocates.usdc",
    "composition/crateRelocates/root_with_relocates.usdc",
};

class CrateLayer : public testing::TestWithParam<const char*> {
protected:
    // Runs before each parameterized case, so a case also works when it is run alone by a filter,
    // and registration has to bear being repeated within one process.
    void SetUp() override { KeloUsdSupport::registerUsdaFormat(); }
};

TEST_P(CrateLayer, HoldsTheSpecsTheCheckerLists) {
    const std::string file = CrateDataFile(GetParam());
    // Stops early with a hint about the data folder; otherwise a missing folder would look like a
    // reader that cannot open the file.
    ASSERT_TRUE(std::filesystem::exists(file)) << "set PELLORN_USD_DATA to the USD data folder";
    const auto layer = SdfLayer::FindOrOpen(file);
    ASSERT_TRUE(layer);
    std::set<std::string> ours;
    for (const SdfPath& path : layer->GetSpecPaths())
        ours.insert(std::string(CrateSpecKind(layer->GetSpecType(path))) + " " + path.GetString());
    const std::set<std::string> expected = CheckerListing(file);
    // Without this, a checker that printed nothing and a layer that held nothing would compare as
    // equal.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(ours, expected);
}

INSTANTIATE_TEST_SUITE_P(SharedFiles, CrateLayer, testing::ValuesIn(kCrateFiles));

// One field of one spec in one file. The name becomes part of the test's name, so it must be
// unique in the table and hold only letters, digits and underscores. The check runs only on a
// value that is present.
struct CrateValueCase {
    const char* name;
    const char* file;
    const char* path;
    const char* field;
    std::function<void(const VtValue&)> check;
};

// Looks up the sample authored at exactly this time, without interpolating. A wrong type is
// reported and then treated as an empty map, and a missing time gives an empty VtValue, so the
// caller's own comparison or size check fails rather than the lookup crashing.
VtValue CrateSample(const VtValue& samples, double time) {
    EXPECT_TRUE(samples.IsHolding<SdfTimeSampleMap>()) << samples.GetTypeName();
    const auto map = samples.GetWithDefault<SdfTimeSampleMap>();
    const auto it = map.find(time);
    return it == map.end() ? VtValue() : it->second;
}

// The checks are void lambdas because the ASSERT macros return from the function they stand in.
// That leaves only the lambda, which is enough to keep the indexing after a size check from
// running past a short array.
const CrateValueCase kCrateValueCases[] = {
    {"LayerMetadataOfAnOldFile", "crate/v0.0.1_valueClip_p.10.00.usd", "/", "startTimeCode",
     [](const VtValue& v) { EXPECT_EQ(v, VtValue(10.0)); }},
    {"TimeSampledExtent", "crate/v0.0.1_valueClip_p.10.00.usd", "/World/fx/Particles_Splash/points.extent",
     "timeSamples",
     [](const VtValue& v) {
         EXPECT_EQ(CrateSample(v, 10), VtValue(VtVec3fArray{GfVec3f(10, 10, 10), GfVec3f(10, 10, 10)}));
     }},
    {"CompressedSectionsAndOldArrays", "crate/v0.4.0_animatedTop_top.geom.usd", "/Top/mesh_0.faceVertexIndices",
     "timeSamples",
     [](const VtValue& v) {
         const auto indices = CrateSample(v, 48).GetWithDefault<VtIntArray>();
         ASSERT_EQ(indices.size(), 680u);
         EXPECT_EQ(indices[0], 0);
         EXPECT_EQ(indices[1], 1);
         EXPECT_EQ(indices[2], 11);
     }},
    {"ColoursOfEveryFaceCorner", "crate/v0.4.0_animatedTop_top.geom.usd", "/Top/mesh_0.primvars:displayColor",
     "timeSamples",
     [](const VtValue& v) {
         const auto colours = CrateSample(v, 48).GetWithDefault<VtVec3fArray>();
         ASSERT_EQ(colours.size(), 680u);
         // Index 679 is the last of 680, so an array decoded correctly only at its start does not
         // pass.
         EXPECT_NEAR(colours[679][1], 0.18f, 1e-6f);
     }},
    {"DefaultPrim", "crate/v0.4.0_animatedTop_top.geom.usd", "/", "defaultPrim",
     [](const VtValue& v) { EXPECT_EQ(v, VtValue(TfToken("Top"))); }},
    // 360 quads and 40 triangles at the poles: as many corners as indices.
    {"CompressedIntArray", "crate/v0.7.0_Ball.maya.usd", "/Ball/mesh.faceVertexCounts", "default",
     [](const VtValue& v) {
         const auto counts = v.GetWithDefault<VtIntArray>();
         ASSERT_EQ(counts.size(), 400u);
         EXPECT_EQ(std::count(counts.begin(), counts.end(), 4), 360);
         EXPECT_EQ(std::count(counts.begin(), counts.end(), 3), 40);
         EXPECT_EQ(counts[399], 3);
     }},
    {"CompressedIndexesWithJumps", "crate/v0.7.0_Ball.maya.usd", "/Ball/mesh.primvars:st:indices", "default",
     [](const VtValue& v) {
         const auto indices = v.GetWithDefault<VtIntArray>();
         // One index for each face corner, which agrees with the face counts of the case above:
         // 360 * 4 + 40 * 3 = 1560.
         ASSERT_EQ(indices.size(), 1560u);
         EXPECT_EQ(std::vector<int>(indices.begin(), indices.begin() + 6), (std::vector<int>{0, 1, 2, 3, 1, 4}));
     }},
    {"Points", "crate/v0.7.0_Ball.maya.usd", "/Ball/mesh.points", "default",
     [](const VtValue& v) {
         const auto points = v.GetWithDefault<VtVec3fArray>();
         // CrateDamage cases find the points in this same file by searching for this count, and
         // the face counts by their 400, so another Ball file would need those numbers changed
         // too.
         ASSERT_EQ(points.size(), 382u);
         EXPECT_NEAR(points[0][0], 0.425133f, 1e-6f);
         EXPECT_NEAR(points[0][1], -2.82232f, 1e-5f);
     }},
    {"InlinedFloat", "crate/v0.7.0_Ball.maya.usd", "/Ball/Looks/BallMaterial/PxrManifold2D1.inputs:scaleT", "default",
     [](const VtValue& v) { EXPECT_EQ(v, VtValue(0.5f)); }},
    {"NestedDictionary", "crate/v0.7.0_Ball.maya.usd", "/Ball/mesh.primvars:displayColor", "customData",
     [](const VtValue& v) {
         const auto data = v.GetWithDefault<VtDictionary>();
         // Guards the at() below, which would throw for a missing key. The inner operator[] does
         // not throw: it gives an empty value, and the comparison fails.
         ASSERT_TRUE(data.count("Maya"));
         EXPECT_EQ(data.at("Maya").GetWithDefault<VtDictionary>()["generated"], VtValue(true));
     }},
    {"Connection", "crate/v0.7.0_Ball.maya.usd", "/Ball/Looks/BallMaterial.outputs:ri:surface", "connectionPaths",
     [](const VtValue& v) {
         EXPECT_EQ(v.GetWithDefault<SdfPathListOp>().GetExplicitItems(),
                   SdfPathVector{SdfPath("/Ball/Looks/BallMaterial/Base.outputs:out")});
     }},
    {"SinglePayloadIsAListOfOne", "crate/v0.7.0_crate07SinglePayload.usdc", "/PayloadRef1", "payload",
     [](const VtValue& v) {
         // The field is expected as an explicit list operation even where the file holds one bare
         // payload, so code that reads payloads has a single type to handle. The next case expects
         // an explicit list with no items, which is still a value and so passes the IsEmpty check
         // in the test body.
         EXPECT_EQ(v, VtValue(SdfPayloadListOp::CreateExplicit({SdfPayload("Payload.usda", SdfPath("/Parent"))})));
     }},
    {"EmptyPayloadIsAnEmptyList", "crate/v0.7.0_crate07SinglePayload.usdc", "/PayloadRefNone", "payload",
     [](const VtValue& v) { EXPECT_EQ(v, VtValue(SdfPayloadListOp::CreateExplicit())); }},
    {"VariantSelection", "crate/v0.8.0_variants.usdc", "/World", "variantSelection",
     [](const VtValue& v) {
         EXPECT_EQ(v, VtValue(SdfVariantSelectionMap{{"modeling", "X"}}));
     }},
    {"DoubleOutOfLine", "crate/v0.8.0_variants.usdc", "/", "metersPerUnit",
     [](const VtValue& v) { EXPECT_EQ(v, VtValue(0.01)); }},
    {"Binding", "crate/v0.8.0_clean_flat.usdc", "/World/geom/mesh.material:binding", "targetPaths",
     [](const VtValue& v) {
         EXPECT_EQ(v.GetWithDefault<SdfPathListOp>().GetExplicitItems(), SdfPathVector{SdfPath("/World/material")});
     }},
    {"ReferenceWithOffset", "composition/crateRelocates/root_no_relocates.usdc", "/World/Char", "references",
     [](const VtValue& v) {
         // Equality of references covers the layer offset and custom data as well as the path, so
         // this row also requires both to be at their defaults.
         EXPECT_EQ(v, VtValue(SdfReferenceListOp::CreateExplicit({SdfReference("model.usdc", SdfPath("/Model"))})));
     }},
};

class CrateValue : public testing::TestWithParam<CrateValueCase> {
protected:
    void SetUp() override { KeloUsdSupport::registerUsdaFormat(); }
};

TEST_P(CrateValue, IsWhatTheFileHolds) {
    const CrateValueCase& c = GetParam();
    const auto layer = SdfLayer::FindOrOpen(CrateDataFile(c.file));
    ASSERT_TRUE(layer);
    // Reads the field as the layer stores it, with no stage and no composition, so a failure here
    // points at the reader.
    const VtValue value = layer->GetField(SdfPath(c.path), TfToken(c.field));
    // Tells a field that is absent from one that holds the wrong value, and keeps the checks from
    // running on nothing.
    ASSERT_FALSE(value.IsEmpty()) << c.path << " " << c.field;
    c.check(value);
}

INSTANTIATE_TEST_SUITE_P(SharedFiles, CrateValue, testing::ValuesIn(kCrateValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Base of the tests that open bytes made in memory. It is a fixture in its own right and also the
// parent of the two table-driven ones, which share its Open.
class CrateDamage : public UsdTestFolder {
protected:
    // Reads `bytes` as a fresh file of its own; the error said, if any.
    std::string Open(const std::string& bytes, bool* opened = nullptr) {
        // FindOrOpen may hand back a layer that is already open under the same path, so each call
        // takes a new number and its bytes are really read.
        const std::string path = Write("damaged" + std::to_string(_count++) + ".usdc", bytes);
        // Has to exist before the open, or the messages that Open returns would not be collected.
        pellorn::usd::DiagnosticCapture capture;
        // Only the success is kept; the layer reference is a temporary that ends with this
        // statement.
        const bool ok = static_cast<bool>(SdfLayer::FindOrOpen(path));
        if (opened) *opened = ok;
        // The sweep over cuts and broken bytes opens two files for each byte of its inputs, so
        // leaving them would fill the test folder.
        std::filesystem::remove(path);
        std::string text;
        for (const auto& diagnostic : capture.Take()) text += diagnostic.text + "\n";
        return text;
    }

    int _count = 0;
};

// The damage edits a good file's bytes in place, and the reason is a piece of the message expected
// for it, not the whole message.
struct CrateDamageCase {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* reason;
};

// Overwrites eight bytes in the machine's own byte order without growing the string, so at + 8
// must not exceed its size. memcpy is used because the place need not be aligned.
void CratePut64(std::string& bytes, std::size_t at, std::uint64_t value) { std::memcpy(bytes.data() + at, &value, 8); }

// The header keeps the offset of the table of contents in the eight bytes from byte 16, so the
// input needs at least 24 bytes.
std::uint64_t CrateTocOffset(const std::string& bytes) {
    std::uint64_t toc;
    std::memcpy(&toc, bytes.data() + 16, 8);
    return toc;
}

// Where the first 64-bit `value` is (the element count of the Ball's points).
std::size_t CrateFind64(const std::string& bytes, std::uint64_t value) {
    // Searches at every byte, aligned or not, and takes the first match. A value that also occurs
    // earlier in the file by chance would be found there instead.
    const std::size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&value), 8));
    EXPECT_NE(at, std::string::npos);
    // After the failed expectation, 0 keeps the following write inside the string, where npos
    // would send it far outside.
    return at == std::string::npos ? 0 : at;
}

// The table of contents starts with a 64-bit section count, followed by entries of 32 bytes: a
// name of 16, then start and size of 8 each. So the table's offset + 8 + 24 is the size of the
// first section, and cutting at the offset + 20 leaves the count and 12 bytes of the first name.
// The array bound is 2^24 = 16777216 elements; that many points of 12 bytes would need 201,326,592
// bytes, so the last row is within the bound but far past the file's end.
const CrateDamageCase kCrateDamageCases[] = {
    {"Short", [](std::string& b) { b.resize(50); }, "shorter than a crate header"},
    {"NewerVersion", [](std::string& b) { b[9] = 12; }, "newer than 0.11"},
    {"TableOutside", [](std::string& b) { CratePut64(b, 16, b.size() + 100); }, "table of contents offset"},
    {"HugeSectionCount", [](std::string& b) { CratePut64(b, CrateTocOffset(b), 1ull << 60); }, "sections"},
    {"SectionPastTheEnd", [](std::string& b) { CratePut64(b, CrateTocOffset(b) + 8 + 24, 1ull << 40); },
     "lies outside the file"},
    {"CutInsideTheTable", [](std::string& b) { b.resize(CrateTocOffset(b) + 20); }, "more than it holds"},
    {"HugeArray", [](std::string& b) { CratePut64(b, CrateFind64(b, 382), 1ull << 40); }, "longer than 16777216 elements"},
    // One element past the bound, in the face counts (400 compressed
    // integers): refused by its count before anything is decompressed.
    {"OneElementPastTheBound", [](std::string& b) { CratePut64(b, CrateFind64(b, 400), 16777217); },
     "16777217 elements at offset"},
    // Within the bound but more than the points' bytes hold.
    {"PointsPastTheEnd", [](std::string& b) { CratePut64(b, CrateFind64(b, 382), 16777216); }, "runs past the end"},
};

// Takes WithParamInterface and not TestWithParam, which would bring in testing::Test a second time
// beside the one CrateDamage already derives from.
class CrateDamageTable : public CrateDamage, public testing::WithParamInterface<CrateDamageCase> {};

TEST_P(CrateDamageTable, FailsWithTheFilesNameAndTheReason) {
    std::string bytes = CrateReadBytes(CrateDataFile("crate/v0.7.0_Ball.maya.usd"));
    // The damage functions write at fixed offsets and shrink to fixed sizes, so they need a real
    // file; on an empty string they would write outside it.
    ASSERT_GT(bytes.size(), 1000u);
    GetParam().damage(bytes);
    bool opened = true;
    const std::string text = Open(bytes, &opened);
    EXPECT_FALSE(opened);
    // Open names its files damaged0.usdc, damaged1.usdc and so on, so a message that quotes the
    // path already satisfies this. The next expectation is the one that pins the cause.
    EXPECT_NE(text.find("damaged"), std::string::npos) << text;
    EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Ball, CrateDamageTable, testing::ValuesIn(kCrateDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every cut and every byte set to 0xFF either reads or fails with a reason;
// none reads outside the file (the sanitizers watch) or throws.
TEST_F(CrateDamage, EveryCutAndEveryBrokenByteIsSafe) {
    for (const char* name : {"crate/v0.0.1_testHasDefiningSpecifier.usdc", "crate/v0.8.0_clean_flat.usdc"}) {
        const std::string bytes = CrateReadBytes(CrateDataFile(name));
        ASSERT_FALSE(bytes.empty()) << name;
        // Cuts run from the empty file to one byte short of the whole, so the complete file is
        // never among them and each cut must be refused.
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            bool opened = true;
            const std::string cut = Open(bytes.substr(0, at), &opened);
            EXPECT_FALSE(opened) << name << " cut at " << at;
            std::string broken = bytes;
            // A byte that was 0xFF already leaves the file as it was, and others may only change a
            // value. That is why opening is allowed here and a message is asked for only on
            // failure.
            broken[at] = static_cast<char>(0xFF);
            const std::string text = Open(broken, &opened);
            if (!opened) {
                EXPECT_NE(text.find("damaged"), std::string::npos) << name << " byte " << at << ": " << text;
            }
        }
    }
}

// Crafted files of a few kilobytes whose value words name far more than the
// file holds: each is refused with its reason, within seconds and under a
// memory limit of the test's own, or (where the words name one value) read
// with that value decoded once.
struct CrateBoundCase {
    const char* name;
    std::function<std::string()> file;
    const char* reason;  // nullptr: the file opens
};

// GoogleTest finds this by the argument's type and uses it to describe the parameter; without it
// the struct would be shown as raw bytes. It has to stay in the same namespace as CrateBoundCase.
void PrintTo(const CrateBoundCase& c, std::ostream* out) { *out << c.name; }

// Exactly 1,048,576. As doubles that is 8 MiB, and eight such arrays fill the budget of 67,108,864
// bytes that the reasons below name.
constexpr std::uint64_t kCrateMillion = 1u << 20;

// A triangle with `count` double-array attributes, the i-th holding `word(i)`
// naming data of `writer`.
std::string CrateTriangleWith(crate_test::CrateWriter& writer, int count,
                              const std::function<std::uint64_t(int)>& word) {
    // The callers have already written the array data, since each word needs the offset that
    // CompressedZeros returned. Bytes is called last, once the attributes are in.
    writer.Triangle();
    for (int i = 0; i < count; ++i) writer.Attribute("primvars:a" + std::to_string(i), "double[]", word(i));
    return writer.Bytes();
}

// A triangle with `fields` attributes naming one 8 MB array by the same word.
std::string CrateOneArrayNamedBy(int fields) {
    crate_test::CrateWriter w("Tri", "Mesh");
    const std::uint64_t at = w.CompressedZeros(kCrateMillion);
    return CrateTriangleWith(w, fields,
                             [at](int) { return crate_test::CrateWord(crate_test::kCrateDouble, at, true, true); });
}

// The files stay small because zeros compress well; the sizes that count are the decoded ones.
// Some rows pass the budget with one array, others only in the sum over fields, so a limit on each
// array alone would not satisfy the table.
const CrateBoundCase kCrateBoundCases[] = {
    // 64 words naming one compressed array of a million zeros, differing
    // only in bits the format leaves unused.
    {"WordsDifferingInUnusedBits",
     [] {
         crate_test::CrateWriter w("Tri", "Mesh");
         const std::uint64_t at = w.CompressedZeros(kCrateMillion);
         return CrateTriangleWith(w, 64, [at](int i) {
             // The mask keeps five bits, 56 to 60, so the 64 attributes carry 32 different words:
             // i = 1 and i = 33 give the same one, and i = 0 and i = 32 set no unused bit. A
             // reader that remembered decoded arrays by the whole word would decode this one 32
             // times.
             return crate_test::CrateWord(crate_test::kCrateDouble, at, true, true) |
                    (std::uint64_t(i) << 56 & (std::uint64_t{0x1F} << 56));
         });
     },
     "sets bits the format leaves unused"},
    {"AnInlinedArray",
     [] {
         crate_test::CrateWriter w("Tri", "Mesh");
         const std::uint64_t at = w.CompressedZeros(kCrateMillion);
         return CrateTriangleWith(
             w, 1, [at](int) { return crate_test::CrateWord(crate_test::kCrateDouble, at, true, true, true); });
     },
     "sets bits the format leaves unused"},
    // 16 KB of compressed zeros that decode to 128 MB.
    {"AnArrayPastTheBudget",
     [] {
         crate_test::CrateWriter w("Tri", "Mesh");
         // 16 * 1,048,576 doubles are 134,217,728 bytes, twice the budget, from a single array.
         const std::uint64_t at = w.CompressedZeros(16 * kCrateMillion);
         return CrateTriangleWith(
             w, 1, [at](int) { return crate_test::CrateWord(crate_test::kCrateDouble, at, true, true); });
     },
     "its values decode to more than 67108864 bytes"},
    // 24 distinct arrays of 16 MB each.
    {"ManyArraysPastTheBudget",
     [] {
         crate_test::CrateWriter w("Tri", "Mesh");
         std::vector<std::uint64_t> at;
         // Each array takes 16 MiB decoded and would pass alone. Four of them reach the budget
         // exactly, and the fifth goes past it.
         for (int i = 0; i < 24; ++i) at.push_back(w.CompressedZeros(2 * kCrateMillion));
         // Capturing the offsets by reference is enough, because the words are asked for before
         // CrateTriangleWith returns.
         return CrateTriangleWith(w, 24, [&at](int i) {
             return crate_test::CrateWord(crate_test::kCrateDouble, at[static_cast<std::size_t>(i)], true, true);
         });
     },
     "its values decode to more than 67108864 bytes"},
    // 64 fields naming one 8 MB array by the same word: decoded once but
    // counted for each field, 512 MB in all.
    {"OneArrayNamedByManyFields", [] { return CrateOneArrayNamedBy(64); },
     "its values decode to more than 67108864 bytes"},
    // Four fields naming it: 32 MB, within the budget.
    {"OneArrayNamedByAFewFields", [] { return CrateOneArrayNamedBy(4); }, nullptr},
    // 1,000 attributes naming one value of 20,000 time samples: each would
    // be a map of its own.
    {"OneTimeSamplesValueNamedByManyAttributes",
     [] {
         crate_test::CrateWriter w("Tri", "Mesh");
         // 1,000 attributes with 20,000 samples each make 20 million samples. The times alone, at
         // 8 bytes each, would come to 160,000,000 bytes, though the file holds them once.
         std::vector<double> times(20000);
         for (std::size_t i = 0; i < times.size(); ++i) times[i] = static_cast<double>(i);
         const std::uint64_t at = w.TimeSamples(times);
         w.Triangle();
         for (int i = 0; i < 1000; ++i)
             w.Attribute("primvars:t" + std::to_string(i), "double",
                         crate_test::CrateWord(crate_test::kCrateTimeSamples, at), "timeSamples");
         return w.Bytes();
     },
     "its values decode to more than 67108864 bytes"},
};

class CrateBoundTable : public CrateDamage, public testing::WithParamInterface<CrateBoundCase> {};

TEST_P(CrateBoundTable, EndsWithinSecondsUnderItsMemoryLimit) {
    // Built before the watchdog and the clock start, so the time measured is that of opening the
    // file and not of making it.
    const std::string bytes = GetParam().file();
    // Shows that the input is small, so a large use of memory would come from decoding and not
    // from the file's own size.
    ASSERT_LT(bytes.size(), 400u * 1000u);
    // Limits this process to 1 GiB. It needs a name: an unnamed temporary would be destroyed at
    // the end of this statement, before the file is opened.
    const MemoryWatchdog watchdog(::getpid(), std::uint64_t{1} << 30);
    const auto start = std::chrono::steady_clock::now();
    bool opened = false;
    const std::string text = Open(bytes, &opened);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The time limit above holds for accepted files too; only the expectations about the message
    // are skipped for them.
    if (!GetParam().reason) {
        EXPECT_TRUE(opened) << text;
        return;
    }
    EXPECT_FALSE(opened);
    EXPECT_NE(text.find("damaged"), std::string::npos) << text;
    EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Crafted, CrateBoundTable, testing::ValuesIn(kCrateBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrateStage, OpensABinaryFileWithTheUsdExtension) {
    KeloUsdSupport::registerUsdaFormat();
    const auto stage = UsdStage::Open(CrateDataFile("crate/v0.7.0_Ball.maya.usd"));
    ASSERT_TRUE(stage);
    const UsdPrim mesh = stage->GetPrimAtPath(SdfPath("/Ball/mesh"));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh.GetTypeName(), TfToken("Mesh"));
    VtVec2fArray st;
    ASSERT_TRUE(mesh.GetAttribute(TfToken("primvars:st")).Get(&st));
    // The file holds 439 texture coordinates for 1560 face corners, so Get is expected to give the
    // stored array and not one expanded through primvars:st:indices.
    EXPECT_EQ(st.size(), 439u);
    EXPECT_EQ(stage->GetDefaultPrim().GetPath(), SdfPath("/Ball"));
}

}  // namespace
