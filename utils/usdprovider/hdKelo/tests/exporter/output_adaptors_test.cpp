/*
 * Checks how the exporter turns a plug-in output of one kind into another by placing adapter or
 * operator plug-ins behind it. Names derived from the source grow by a suffix with each
 * conversion, so the name of the result spells out the chain. Since asking for an existing name
 * returns the plug-in already there, a test can make the expected adapter first, attach recorders,
 * run the exporter, and then compare handles and logged writes. The recorders must therefore be in
 * place before the exporter call.
 */
#include "exporter_fixture.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

class AdaptorTest : public ExporterTest {
protected:
    // An empty outputName stands for the type's default output; a name such as facing_ratio picks
    // one particular output.
    Kelo::PluginOutput output(const std::string& name, const char* type, const std::string& outputName = {}) {
        Kelo::PluginOutput out;
        // Assigning through the base reference fills the Plugin part alone, so the other members
        // of the output keep their initial values.
        static_cast<Kelo::Plugin&>(out) = make(name, type);
        out.output = outputName;
        return out;
    }
    // Makes the plug-in an adaptation is expected to reach, with recorders.
    Kelo::Plugin expect(const std::string& name, const char* type, std::initializer_list<const char*> parameters) {
        // The name must be exactly the one the exporter will ask for. With another name the
        // exporter would make its own plug-in, and neither the handle nor the recorded writes
        // would match.
        const Kelo::Plugin plugin = make(name, type);
        for (const char* parameter : parameters) record(plugin, parameter);
        return plugin;
    }
    // A null handle or null name gives an empty string, so a failed adaptation shows as a mismatch
    // and not as a crash.
    static std::string nameOf(const Kelo::Plugin& plugin) {
        return plugin.handle && plugin.handle->getPluginName() ? plugin.handle->getPluginName() : "";
    }
};

TEST_F(AdaptorTest, FloatOutputsGetOneFloatToColour) {
    const Kelo::PluginOutput luminance = output("|data|tex|a", "TexLuminance");
    const Kelo::Plugin adapter = expect("|data|tex|a|float_to_color", "TexFloatToColor", {"input"});
    const Kelo::PluginOutput colour = exporter.makeColorOutput(luminance);
    EXPECT_EQ(colour.handle, adapter.handle);
    EXPECT_TRUE(colour.output.empty());
    EXPECT_EQ(colour.flag, 0u);
    EXPECT_EQ(writes, (WriteLog{"input object plugin t=0"}));
    // An output name the type does not declare counts as the type's kind.
    const Kelo::PluginOutput named = output("|data|tex|b", "TexAColor", "out_alpha");
    EXPECT_EQ(nameOf(exporter.makeColorOutput(named)), "|data|tex|b");
    // A declared float output is adapted under its own name.
    const Kelo::PluginOutput alpha = output("|data|tex|c", "TexSampler", "facing_ratio");
    // The output name goes into the adapter's name, which keeps adapters for different outputs of
    // one plug-in apart.
    EXPECT_EQ(nameOf(exporter.makeColorOutput(alpha)), "|data|tex|c|facing_ratio|float_to_color");
    // Adapting the same output again reaches the same adapter.
    EXPECT_EQ(exporter.makeColorOutput(luminance).handle, adapter.handle);
}

// The expected name lists the steps in order. An integer asked for as colour passes through
// int_to_float and then float_to_color, while a vector asked for as float goes through
// vector_to_color first and color_to_float second. A bare "|s" means the source came back without
// an adapter.
TEST_F(AdaptorTest, ConversionChainsByOutputKind) {
    struct Case {
        const char* type;
        const char* outputName;
        bool forColour;
        const char* result;
    };
    for (const Case& c : {
             Case{"TexUserInteger", "", true, "|s|int_to_float|float_to_color"},
             Case{"TexUserInteger", "", false, "|s|int_to_float"},
             Case{"TexToVector", "", true, "|s|vector_to_color"},
             Case{"TexToVector", "", false, "|s|vector_to_color|color_to_float"},
             Case{"TexAColor", "", true, "|s"},
             Case{"TexAColor", "", false, "|s|color_to_float"},
             Case{"TexLuminance", "", false, "|s"},
             Case{"TexSampler", "material_id", false, "|s|material_id|int_to_float"},
             Case{"TexXSILayered", "", false, "|s"},
         }) {
        // Each case reuses the name "|s", and an existing name keeps its type, so a shared scene
        // would hand later cases the plug-in of the first one.
        KUtils::KeloScene own(manager.get(), nullptr, 0);
        KUtils::KeloUsdKeloRenderer ownFacade(own, store, nullptr, 0);
        // The exporter works on whatever renderer attached points to, so this must be set before
        // output() makes the source.
        attached = &ownFacade;
        const Kelo::PluginOutput source = output("|s", c.type, c.outputName);
        const Kelo::PluginOutput adapted =
            c.forColour ? exporter.adaptOutputToType(source, 11) : exporter.adaptOutputToType(source, 13);
        EXPECT_EQ(nameOf(adapted), c.result) << c.type << " " << c.outputName << " " << c.forColour;
        // ownFacade dies at the end of this iteration, so the pointer goes back to the fixture's
        // facade first.
        attached = facade.get();
    }
}

TEST_F(AdaptorTest, IntensityOutputNeedsNoAdapter) {
    const Kelo::PluginOutput layered = output("|l", "TexXSILayered");
    // The float request is met by naming another output of the same plug-in: the handle stays,
    // output becomes out_intensity, and the plug-in count remains 1.
    const Kelo::PluginOutput adapted = exporter.insertIntToFloat(layered);
    EXPECT_EQ(adapted.handle, layered.handle);
    EXPECT_EQ(adapted.output, "out_intensity");
    EXPECT_TRUE(hasOutputParameter(layered, "out_intensity"));
    EXPECT_FALSE(hasOutputParameter(layered, "missing"));
    EXPECT_EQ(pluginCount(), 1);
}

TEST_F(AdaptorTest, RemapDefaultOutputFollowsItsType) {
    const Kelo::PluginOutput remap = output("|r", "TexRemap");
    // The kind of a remap's default output depends on its "type" value at the moment of the call:
    // 0 gives a float and 1 a colour. The same plug-in thus needs float_to_color at first, and
    // none after the switch.
    facade->setParamValue(remap.handle, "type", 0);
    EXPECT_EQ(nameOf(exporter.makeColorOutput(remap)), "|r|float_to_color");
    facade->setParamValue(remap.handle, "type", 1);
    EXPECT_EQ(nameOf(exporter.makeColorOutput(remap)), "|r");
    EXPECT_EQ(nameOf(exporter.insertIntToFloat(remap)), "|r|color_to_float");
    facade->setParamValue(remap.handle, "type", 0);
    // The color_to_float made under type 1 is not returned here, because the output counts as a
    // float again.
    EXPECT_EQ(nameOf(exporter.insertIntToFloat(remap)), "|r");
}

TEST_F(AdaptorTest, EmptyOutputsAndOtherCodesPassThrough) {
    EXPECT_EQ(exporter.makeColorOutput({}).handle, nullptr);
    EXPECT_EQ(exporter.insertIntToFloat({}).handle, nullptr);
    EXPECT_EQ(exporter.adaptOutputToType({}, 11).handle, nullptr);
    const Kelo::PluginOutput luminance = output("|t", "TexLuminance");
    // Code 10 leads to no conversion, so even a float source is returned as it is.
    EXPECT_EQ(exporter.adaptOutputToType(luminance, 10).handle, luminance.handle);
    EXPECT_EQ(pluginCount(), 1);
}

TEST_F(AdaptorTest, ScaleAndOffsetStages) {
    const Kelo::PluginOutput floating = output("|data|tex|f", "TexLuminance");
    const Kelo::PluginOutput colour = output("|data|tex|a", "TexAColor");
    // Neutral operands return the source itself. The factor need not be exactly 1: 1.0000005 is
    // close enough to count as no scaling.
    EXPECT_EQ(exporter.scaleOutput(floating, 1.0000005f, "").handle, floating.handle);
    EXPECT_EQ(exporter.offsetOutput(colour, 0.0f, "").handle, colour.handle);
    EXPECT_EQ(exporter.multiplyOutputByAColor(colour, {{1, 1, 1}, 1}, "m").handle, colour.handle);
    EXPECT_EQ(exporter.addAColorToOutput(colour, {{0, 0, 0}, 0}, "a").handle, colour.handle);
    EXPECT_EQ(pluginCount(), 2);

    // With an empty name argument, the stage is named after the source, the mode and the value in
    // thousandths: 1.5 becomes 1500 here, and 0.2 becomes 200 below.
    const Kelo::Plugin scale = expect("|data|tex|f|mode_0|1500", "TexFloatOp", {"float_a", "float_b", "mode"});
    EXPECT_EQ(exporter.scaleOutput(floating, 1.5f, "").handle, scale.handle);
    EXPECT_EQ(writes, (WriteLog{"float_a object plugin t=0", "float_b float 1.5 t=0", "mode int 0 t=0"}));

    // The log accumulates over the whole test, so it is emptied before the next stage is compared.
    writes.clear();
    const Kelo::Plugin offset =
        expect("|data|tex|a|mode_3|200", "TexAColorOp", {"color_a", "color_b", "mult_a", "mode"});
    EXPECT_EQ(exporter.offsetOutput(colour, 0.2f, "").handle, offset.handle);
    EXPECT_EQ(writes, (WriteLog{"color_a object plugin t=0", "color_b acolor 0.2,0.2,0.2 0.2 t=0",
                                "mult_a float 0.2 t=0", "mode int 3 t=0"}));

    writes.clear();
    // A given name replaces the derived one. With a recorder on mode alone, the log shows that
    // single write. Mode numbers belong to the operator type: 2 is the offset on TexFloatOp but
    // the multiplication on TexAColorOp, where adding is 3.
    const Kelo::Plugin named = expect("|offset", "TexFloatOp", {"mode"});
    EXPECT_EQ(exporter.offsetOutput(floating, 0.25f, "|offset").handle, named.handle);
    EXPECT_EQ(writes, (WriteLog{"mode int 2 t=0"}));
    const Kelo::PluginOutput vector = output("|v", "TexToVector");
    // A vector output gets no operator, so it comes back unchanged even for a factor of 2.
    EXPECT_EQ(exporter.scaleOutput(vector, 2.0f, "").handle, vector.handle);
}

TEST_F(AdaptorTest, ColourOperations) {
    const Kelo::PluginOutput colour = output("|c", "TexAColor");
    const Kelo::Plugin multiply =
        expect("|mul", "TexAColorOp", {"color_a", "color_b", "mult_a", "mult_b", "mode"});
    EXPECT_EQ(exporter.multiplyOutputByAColor(colour, {{0.5f, 1, 1}, 1}, "|mul").handle, multiply.handle);
    EXPECT_EQ(writes, (WriteLog{"color_a object plugin t=0", "color_b acolor 0.5,1,1 1 t=0", "mult_a float 1 t=0",
                                "mult_b float 1 t=0", "mode int 2 t=0"}));
    writes.clear();
    const Kelo::Plugin add = expect("|add", "TexAColorOp", {"mode"});
    // Alpha counts towards neutrality: the colour part is zero, yet the alpha of 0.5 alone is
    // enough to need a stage.
    EXPECT_EQ(exporter.addAColorToOutput(colour, {{0, 0, 0}, 0.5f}, "|add").handle, add.handle);
    EXPECT_EQ(writes, (WriteLog{"mode int 3 t=0"}));
}

}  // namespace
