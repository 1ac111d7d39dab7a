// What the USD library says about a file reaches the read in course, and
// outside reads (a render's reads of parameters made by the read) the
// program's log, naming the file each time.
#include "usdprovider/load_diagnostics.h"

#include "usdprovider/direct/prim_transform_param.h"

#include "pxr/base/tf/diagnostic.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "recording_progress.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// Hands the program's log to the provider for the test's length.
class ProgramLog {
public:
    ProgramLog() { setKeloUsdProgramLog(&log); }
    ~ProgramLog() { setKeloUsdProgramLog(nullptr); }
    RecordingProgress log;
};

TEST(KeloUsdDiagnostics, AReadHearsItsFileAndKeepsItsFirstErrorAsItsReason) {
    ProgramLog program;
    RecordingProgress progress;
    const auto diagnostics = std::make_shared<KeloUsdDiagnostics>("shot.usda");
    {
        const KeloUsdDiagnostics::Read read(diagnostics, &progress);
        TF_WARN("a sublayer is missing");
        TF_RUNTIME_ERROR("shot.usda:4:1: expected ','");
        TF_RUNTIME_ERROR("a later error");
        TF_WARN("a sublayer is missing");
        EXPECT_EQ(read.firstError(), "shot.usda:4:1: expected ','");
    }
    // During a read every line goes to the read's callback, repeats too.
    EXPECT_EQ(progress.textsAt(kMessageWarning),
              (std::vector<std::string>{"shot.usda: a sublayer is missing", "shot.usda:4:1: expected ','",
                                        "shot.usda: a later error", "shot.usda: a sublayer is missing"}));
    EXPECT_TRUE(program.log.messages().empty());
    // Outside a scope of the file, nothing reaches it.
    TF_WARN("said elsewhere");
    EXPECT_EQ(progress.textsAt(kMessageWarning).size(), 4u);
}

// A transform parameter made while the file was read reads the stage again
// at render time, when the read and its callback are gone: what the
// library says then goes to the program's log, naming the file, once
// however many frames read it.
TEST(KeloUsdDiagnostics, RenderReadsOfWhatAReadMadeReachTheProgramsLogOnce) {
    ProgramLog program;
    const UsdStageRefPtr stage = stageFromUsda(
        "#usda 1.0\ndef Xform \"Box\"\n{\n"
        "    double3 xformOp:translate.timeSamples = {1: (0, 0, 0), 2: (4, 0, 0)}\n"
        "    uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateX\"]\n}\n");
    std::unique_ptr<UsdPrimTransformParam> param;
    {
        RecordingProgress load;
        const KeloUsdDiagnostics::Read read(std::make_shared<KeloUsdDiagnostics>("shot.usda"), &load);
        param = std::make_unique<UsdPrimTransformParam>("transform", stage->GetPrimAtPath(SdfPath("/Box")), false,
                                                        nullptr, std::nullopt);
    }
    for (const double frame : {1.0, 1.5, 2.0}) EXPECT_NEAR(param->getTransform(0, frame).offset[0], 4 * (frame - 1), 1e-9);
    EXPECT_EQ(program.log.textsAt(kMessageWarning),
              std::vector<std::string>{"shot.usda: </Box> lists the missing or unknown transform op 'xformOp:rotateX'"});
}

// Outside reads the program's log keeps each distinct message once, and
// stops after a bounded number of them with one line that says so.
TEST(KeloUsdDiagnostics, DistinctMessagesOutsideReadsAreBounded) {
    ProgramLog program;
    const auto diagnostics = std::make_shared<KeloUsdDiagnostics>("many.usda");
    {
        const pellorn::usd::DiagnosticScope scope(diagnostics);
        for (int i = 0; i < 3000; ++i) TF_WARN("value %d", i % 2000);
    }
    const std::vector<std::string> lines = program.log.textsAt(kMessageWarning);
    ASSERT_EQ(lines.size(), 1025u);
    EXPECT_EQ(lines.front(), "many.usda: value 0");
    EXPECT_EQ(lines.back(), "many.usda: its further messages are left out");
}

// Two files read at once on two threads: each read hears its own file only.
TEST(KeloUsdDiagnosticsConcurrency, TwoReadsAtOnceHearOnlyTheirOwnFile) {
    ProgramLog program;
    RecordingProgress first, second;
    const auto read = [](const char* file, RecordingProgress* progress) {
        const KeloUsdDiagnostics::Read scope(std::make_shared<KeloUsdDiagnostics>(file), progress);
        for (int i = 0; i < 100; ++i) TF_WARN("line %d", i);
    };
    std::thread a(read, "a.usda", &first);
    std::thread b(read, "b.usda", &second);
    a.join();
    b.join();
    for (const auto& [progress, file] : {std::pair{&first, "a.usda"}, std::pair{&second, "b.usda"}}) {
        const std::vector<std::string> heard = progress->textsAt(kMessageWarning);
        ASSERT_EQ(heard.size(), 100u) << file;
        for (int i = 0; i < 100; ++i) EXPECT_EQ(heard[std::size_t(i)], std::string(file) + ": line " + std::to_string(i));
    }
    EXPECT_TRUE(program.log.messages().empty());
}

}  // namespace
