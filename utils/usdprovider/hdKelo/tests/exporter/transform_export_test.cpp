/*
 * Checks which parameters the exporter writes for a transform, with which values and at which
 * times. Each test makes a plugin, records the parameters of interest, exports matrix samples and
 * compares the write log line by line. Because the whole log is compared, a write that should not
 * happen fails a test just as a missing one does.
 */
#include "exporter_fixture.h"
#include "test_matrices.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Builds the sample container from time and matrix pairs. Resize has to come before the loop,
// which writes by index, and an empty list yields zero samples.
HdKeloMatrixSamples samplesAt(std::vector<std::pair<float, GfMatrix4d>> samples) {
    HdKeloMatrixSamples out;
    out.Resize(static_cast<unsigned>(samples.size()));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        out.times[i] = samples[i].first;
        out.values[i] = samples[i].second;
    }
    return out;
}

const std::string kIdentity = "1,0,0 0,1,0 0,0,1";

TEST_F(ExporterTest, TransformsAndSampleCountsByPluginType) {
    // Sample times are offsets from this frame when there are several: -0.25 becomes t=11.75. A
    // single sample is written at t=0, even when its own time is 0.5.
    exporter.setCurrentFrame(12.0);
    struct Case {
        const char* type;
        HdKeloMatrixSamples samples;
        std::vector<const char*> parameters;
        WriteLog expected;
    };
    // No samples still gives an identity write. The sample count goes to nsamples or frame_samples
    // depending on the type, and GeomInstancer also has its transform recorded to show that just
    // base_transform is written.
    const std::vector<Case> cases{
        {"Node", samplesAt({}), {"transform", "nsamples"},
         {"transform transform " + kIdentity + " | 0,0,0 t=0", "nsamples int 1 t=0"}},
        {"Node", samplesAt({{0.5f, translation(1, 2, 3)}}), {"transform", "nsamples"},
         {"transform transform " + kIdentity + " | 1,2,3 t=0", "nsamples int 1 t=0"}},
        {"Node",
         samplesAt({{-0.25f, translation(1, 0, 0)}, {0.0f, translation(2, 0, 0)}, {0.25f, translation(3, 0, 0)}}),
         {"transform", "nsamples"},
         {"transform transform " + kIdentity + " | 1,0,0 t=11.75", "transform transform " + kIdentity + " | 2,0,0 t=12",
          "transform transform " + kIdentity + " | 3,0,0 t=12.25", "nsamples int 3 t=0"}},
        {"GeomInstancer", samplesAt({}), {"transform", "base_transform"},
         {"base_transform transform " + kIdentity + " | 0,0,0 t=0"}},
        {"SklShaderSim", samplesAt({}), {"node_transform"}, {"node_transform transform " + kIdentity + " | 0,0,0 t=0"}},
        {"RenderView", samplesAt({}), {"transform", "frame_samples"},
         {"transform transform " + kIdentity + " | 0,0,0 t=0", "frame_samples int 1 t=0"}},
    };
    for (const Case& c : cases) {
        const Kelo::Plugin plugin = make(std::string("|") + c.type + std::to_string(writes.size()), c.type);
        writes.clear();
        for (const char* parameter : c.parameters) record(plugin, parameter);
        exporter.exportTransformSamples(plugin, c.samples, 0);
        EXPECT_EQ(writes, c.expected) << c.type << " " << c.samples.count;
    }
}

TEST_F(ExporterTest, TransformFlagsAndTheSceneTransformApply) {
    const Kelo::Plugin plugin = make("|t", "GeomStaticMesh");
    record(plugin, "transform");
    // Rows scaled by 2, 3 and 4 with offset (1,1,1). Flags 3 drop the scale and swap the last two
    // rows; flags 0 keep the matrix as it is.
    GfMatrix4d m(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1);
    exporter.exportTransform(plugin, samplesAt({{0.0f, m}}), 3);
    // Enabled after the first export, so it affects just the second one, where the offset x goes
    // from 1 to 1 + 10 = 11.
    exporter.sceneTransformEnabled = true;
    exporter.sceneTransform = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {10, 0, 0}};
    exporter.exportTransform(plugin, samplesAt({{0.0f, m}}), 0);
    EXPECT_EQ(writes, (WriteLog{"transform transform 1,0,0 0,0,1 0,1,0 | 1,1,1 t=0",
                                "transform transform 2,0,0 0,3,0 0,0,4 | 11,1,1 t=0"}));
}

TEST_F(ExporterTest, IndexedTransformsTakeOneElementPerSample) {
    const Kelo::Plugin plugin = make("|i", "SklShaderSim");
    record(plugin, "node_transform");
    HdKeloMatrixArraySamples samples;
    samples.Resize(2);
    samples.times[0] = -0.5f;
    samples.times[1] = 0.5f;
    samples.values[0] = {translation(0, 0, 0), translation(1, 0, 0)};
    samples.values[1] = {translation(0, 0, 0), translation(2, 0, 0)};
    // Index 1 takes the second matrix of each sample, giving x = 1 at -0.5 and x = 2 at 0.5. Both
    // samples are written, unlike the single-sample case.
    exporter.exportIndexedTransformSamples(plugin, samples, 1, 0);
    // Index 2 is past the end of both two-element arrays and must add nothing to the log.
    exporter.exportIndexedTransformSamples(plugin, samples, 2, 0);
    EXPECT_EQ(writes, (WriteLog{"node_transform transform " + kIdentity + " | 1,0,0 t=-0.5",
                                "node_transform transform " + kIdentity + " | 2,0,0 t=0.5"}));
}

}  // namespace
