/*
 * Turns authored curve and ramp parameters into plugin lists. A curve whose positions already hold
 * six floats per key is written as it stands; otherwise its positions and values are fitted with a
 * natural cubic spline and written as Bézier points. The same writer serves curve nodes and the
 * sub-curve that a texture's curve input is routed through. Ramps are written as positions,
 * interpolations and keys, where the keys come from an authored array or, failing that, from
 * per-key textures.
 */
#include "hdKelo/materials/shader_writers.h"

#include "hdKelo/converters.h"

#include "pxr/base/gf/vec3f.h"

#include <algorithm>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Ramps that give neither positions nor interpolations probe this many keys.
constexpr int kRampProbedKeys = 64;

// Bézier points (x, y, in-tangent, out-tangent) of the natural cubic spline
// through the points; empty when fewer than two points or two equal
// positions leave no intervals to fit.
std::vector<float> fitNaturalSpline(const std::vector<float>& x, const std::vector<float>& y, std::size_t n) {
    if (n < 2) return {};
    std::vector<double> h(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h[i] = static_cast<double>(x[i + 1]) - x[i];
        // The interval lengths are divisors further down, so two equal neighbouring positions have
        // to be refused before the fit starts.
        if (h[i] == 0.0) return {};
    }
    // Second derivatives, zero at both ends; the interior rows form a
    // tridiagonal system solved by forward elimination and back substitution.
    std::vector<double> m(n, 0.0);
    // With exactly two points there are no interior rows: m stays zero and the curve is a straight
    // line.
    if (n > 2) {
        const std::size_t inner = n - 2;
        std::vector<double> diagonal(inner), upper(inner), rhs(inner);
        for (std::size_t k = 0; k < inner; ++k) {
            const std::size_t i = k + 1;
            // Row k belongs to point k + 1, because the end points have no unknown. The matrix is
            // symmetric, so the entry below the diagonal is h[i - 1] and needs no array of its
            // own. For the points (0,0), (1,1), (2,0) the single row has diagonal 4 and right side
            // -12, which gives m[1] = -3.
            diagonal[k] = 2.0 * (h[i - 1] + h[i]);
            upper[k] = h[i];
            rhs[k] = 6.0 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
            if (k > 0) {
                const double factor = h[i - 1] / diagonal[k - 1];
                diagonal[k] -= factor * upper[k - 1];
                rhs[k] -= factor * rhs[k - 1];
            }
        }
        // Runs from the last row up, since each row needs the m of the row after it. The test with
        // k-- lets the unsigned index finish row 0 without wrapping inside the body.
        for (std::size_t k = inner; k-- > 0;)
            m[k + 1] = (rhs[k] - (k + 1 < inner ? upper[k] * m[k + 2] : 0.0)) / diagonal[k];
    }
    std::vector<float> points;
    points.reserve(6 * n);
    for (std::size_t i = 0; i < n; ++i) {
        // The slope of the spline at the key, taken from the interval on its right. The last key
        // has none and uses the one on its left, where its own m is zero and drops out. The three
        // points above get the slopes 1.5, 0 and -1.5.
        const double slope = i + 1 < n ? (y[i + 1] - y[i]) / h[i] - h[i] * (2.0 * m[i] + m[i + 1]) / 6.0
                                       : (y[i] - y[i - 1]) / h[i - 1] + h[i - 1] * m[i - 1] / 6.0;
        // Tangents are offsets from the key and reach a third of the interval in x, which lets a
        // Bézier segment reproduce the cubic exactly. An end key has one interval and uses it on
        // both sides. The first key above becomes 0, 0, -1/3, -0.5, 1/3, 0.5.
        const double before = i > 0 ? h[i - 1] : h[0];
        const double after = i + 1 < n ? h[i] : h[n - 2];
        for (const double v : {static_cast<double>(x[i]), static_cast<double>(y[i]), -before / 3.0,
                               -before * slope / 3.0, after / 3.0, after * slope / 3.0})
            points.push_back(static_cast<float>(v));
    }
    return points;
}

}  // namespace

void writeBezierCurve(HdKeloExporter& exporter, const HdMaterialNode& node, const TfToken& positions,
                      const TfToken& values, const TfToken& types, const Kelo::Plugin& curve) {
    const auto& tokens = curveTokens();
    bool endTangents = true;
    if (const VtValue* value = nodeParameter(node, tokens.useEndTangents))
        vtValueToBool(*value, endTangents, 0, HdKelo::kConvertAny);
    int outOfRange = 0;
    if (const VtValue* value = nodeParameter(node, tokens.outOfRangeType))
        vtValueToInt(*value, outOfRange, 0, HdKelo::kConvertAny);
    exporter.setBool(curve, tokens.useEndTangents.GetText(), endTangents);
    exporter.setInt(curve, tokens.outOfRangeType.GetText(), outOfRange);

    std::vector<float> x;
    std::vector<int> t;
    const bool hasX = readNodeFloats(node, positions, x);
    const bool hasT = readNodeInts(node, types, t);
    // The division drops any remainder: 12 floats with 2 types are two finished Bézier keys, while
    // 2 floats with 2 types give 0 and go on to the fit.
    if (hasX && hasT && !x.empty() && x.size() / 6 == t.size()) {
        exporter.setFloatList(curve, tokens.points.GetText(), sharedListOf(x));
        exporter.setIntList(curve, tokens.types.GetText(), sharedListOf(t));
        return;
    }
    std::vector<float> y;
    readNodeFloats(node, values, y);
    const std::size_t n = t.size();
    // The number of types decides how many keys are fitted. Positions may outnumber the types only
    // when there are as many values, and the surplus is then ignored: 5 positions, 5 values and 3
    // types fit the first 3 keys. On a mismatch the curve keeps the two settings written above and
    // gets no points.
    if ((x.size() != y.size() && x.size() != n) || x.size() < n || y.size() < n) return;
    const std::vector<float> points = fitNaturalSpline(x, y, n);
    if (points.empty()) return;
    exporter.setFloatList(curve, tokens.points.GetText(), sharedListOf(points));
    exporter.setIntList(curve, tokens.types.GetText(), sharedListOf(t));
}

HdKeloStringSet exportBezierCurveNode(HdKeloExporter& exporter, const Kelo::Plugin& plugin, const HdMaterialNode& node) {
    const auto& tokens = curveTokens();
    writeBezierCurve(exporter, node, tokens.points, rampTokens().values, tokens.types, plugin);
    // The node's "points" are positions when the curve was fitted; the
    // generic copy must not write them over the fitted points.
    return HdKeloHandledParams.bezierCurveParams;
}

HdKeloStringSet HdKeloShaderExporter::exportCurveInput(const Kelo::Plugin& plugin, const HdMaterialNode& node) {
    const auto& tokens = curveTokens();
    bool useCurve = false;
    if (const VtValue* value = nodeParameter(node, tokens.useCurveInput))
        vtValueToBool(*value, useCurve, 0, HdKelo::kConvertAny);
    _exporter.setBool(plugin, tokens.useCurveInput.GetText(), useCurve);
    if (!useCurve) return {};
    // The name derives from the texture's own, so exporting the same texture again reaches the
    // same sub-curve.
    const Kelo::Plugin curve = _exporter.getOrCreatePlugin(pluginNameOf(plugin) + "|sub_curve", "TexBezierCurve");
    writeBezierCurve(_exporter, node, tokens.curvePoints, tokens.curveValues, tokens.curveTypes, curve);
    // The texture sends its value out through "curve_output", the curve remaps
    // it and hands it back through "curve_input".
    _exporter.setPluginOutput(curve, "input_float", outputOfPlugin(plugin, "curve_output"));
    _exporter.setPluginOutput(plugin, "curve_input", outputOfPlugin(curve));
    return {};
}

void HdKeloShaderExporter::exportRamps(const std::vector<RampParamNames>& ramps, const Kelo::Plugin& plugin,
                                       const ShaderNetworkView& view, const HdMaterialNode& node) {
    for (const RampParamNames& ramp : ramps) {
        std::vector<float> positions;
        readNodeFloats(node, ramp.positions, positions);
        _exporter.setFloatListStr(plugin, ramp.positions.GetString(), sharedListOf(positions));
        std::vector<int> interpolations;
        readNodeInts(node, ramp.interpolations, interpolations);
        _exporter.setIntListStr(plugin, ramp.interpolations.GetString(), sharedListOf(interpolations));

        const bool colour = ramp.flag != 0;
        const TfToken& keys = colour ? ramp.colors : ramp.values;
        if (colour) {
            // Colour keys count as authored only when they are a GfVec3f array; another type falls
            // through to the per-key textures. An authored but empty array still ends the search
            // here.
            if (const VtValue* value = nodeParameter(node, keys); value && value->IsHolding<VtArray<GfVec3f>>()) {
                const auto& array = value->UncheckedGet<VtArray<GfVec3f>>();
                std::vector<KUtils::Color> colors;
                for (const GfVec3f& c : array) colors.push_back(KUtils::Color{c[0], c[1], c[2]});
                _exporter.setColorListStr(plugin, keys.GetString(), sharedListOf(colors));
                continue;
            }
        } else if (std::vector<float> floats; readNodeFloats(node, keys, floats)) {
            _exporter.setFloatListStr(plugin, keys.GetString(), sharedListOf(floats));
            continue;
        }
        // Per-key textures "<keys>_<k>", the connected ones in key order.
        const std::size_t longest = std::max(positions.size(), interpolations.size());
        // The longer of the two lists bounds the probing: 3 positions and 5 interpolations probe
        // keys 1 to 5, and longer lists stop at kMaxNodeCount.
        const int probed = longest == 0 ? kRampProbedKeys
                                        : static_cast<int>(std::min<std::size_t>(longest, kMaxNodeCount));
        std::vector<Kelo::PluginOutput> textures;
        for (int key = 1; key <= probed; ++key) {
            const Kelo::PluginOutput texture =
                exportInput(view, node, TfToken(keys.GetString() + "_" + std::to_string(key)), 0);
            if (!texture.handle) continue;
            textures.push_back(colour ? _exporter.makeColorOutput(texture) : _exporter.insertIntToFloat(texture));
        }
        // An empty list writes nothing.
        if (textures.empty()) continue;
        Kelo::KUtils::ValueRefList list;
        list.allocate(static_cast<std::int32_t>(textures.size()));
        for (std::size_t i = 0; i < textures.size(); ++i)
            pluginOutputToValue(list[static_cast<std::int32_t>(i)], textures[i]);
        _exporter.setValueListStr(plugin, keys.GetString(), list);
    }
}
