// The signature texture: its input as a colour shaped by the signature, and
// its GPU record.

#include <gtest/gtest.h>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;
using mtlx_test::text;

// Each row runs on its own host, so no parameter set for one row can leak into the next. The rows
// use signatures 11, 2, 20 and 23 plus the unset default. Under 20, for example, (1, 2, 3, 0.5)
// comes out as "1 2 0 1": the third component is dropped and alpha is forced to 1.
TEST(MtlxSignature, ShapesItsInputBySignature) {
  struct Case {
    int signature;  // -1: unset
    bool floatInput;
    const char* expected;
  };
  const Case cases[] = {
      {11, true, "0.25 0.25 0.25 1"},    // a float under the float signature
      {2, true, "0.25 0.25 0.25 0.25"},  // the float's alpha elsewhere
      {-1, false, "1 2 3 0.5"},          // colours pass under the declared default
      {20, false, "1 2 0 1"},           {23, false, "1 2 3 0.5"},
  };
  for (const Case& c : cases) {
    NetworkHost host(NetworkHost::Renderer::Reference);
    KeloPlugin* signature = host.make("TexMtlxSignature", "sig");
    ASSERT_NE(signature, nullptr);
    if (c.floatInput) {
      // The float operation answers only as a float texture.
      KeloPlugin* source = host.make("TexFloatOp", "src");
      // With the mode left at its default the reference operation adds its operands, so 0.25 + 0
      // reaches the signature texture as 0.25.
      host.setFloat(source, "float_a", 0.25f);
      host.setFloat(source, "float_b", 0.0f);
      host.link(signature, "input", source);
    } else {
      // A constant stands in for a texture.
      host.setColor(signature, "input", 1, 2, 3, 0.5f);
    }
    // An unset case must skip the call altogether, because writing any number would hide the
    // declared default.
    if (c.signature >= 0) host.setInt(signature, "signature", c.signature);
    host.frameBegin(signature);
    EXPECT_EQ(text(host.color(signature)), c.expected) << c.signature;
    host.frameEnd(signature);
  }
}

// With nothing linked, signature 11 still shapes the zero colour, so only alpha changes, from 0 to
// 1.
TEST(MtlxSignature, WithoutInputGivesTheShapedZero) {
  NetworkHost host;
  KeloPlugin* signature = host.make("TexMtlxSignature", "sig");
  host.setInt(signature, "signature", 11);
  host.frameBegin(signature);
  EXPECT_EQ(text(host.color(signature)), "0 0 0 1");
  // The starting values 4 and 5 are arbitrary markers. The colour part of min comes back as the
  // caller left it and only its alpha is shaped to 1.
  AColor min{{4, 4, 4}, 4}, max{{5, 5, 5}, 5};
  static_cast<TextureInterface*>(signature->getInterface(kTextureInterfaceId))->getTexColorBounds(min, max);
  EXPECT_EQ(text(min), "4 4 4 1");
  host.frameEnd(signature);
}

TEST(MtlxSignature, WritesItsGpuRecord) {
  NetworkHost host;
  KeloPlugin* signature = host.make("TexMtlxSignature", "sig");
  // The signature number reappears in the record as the second value of uvw_transform, 11.000000.
  host.setInt(signature, "signature", 11);
  auto* gpu = static_cast<RTTexInterface*>(signature->getInterface(kRTTexInterfaceId));
  ASSERT_NE(gpu, nullptr);
  host.frameBegin(signature);
  ShaderSource none;
  EXPECT_EQ(gpu->writeShaderSource("a", "b", "MaterialDescriptor", none, OCLData{}), 1);
  EXPECT_EQ(none.text(),
            "color 0.0 0.0 0.0 0.0\n"
            "subtex\n"
            "bitmap -897\n"
            "uvw_transform 0.000000,11.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
            "0.000000,0.000000,0.000000\n");
  ShaderSource other;
  // A descriptor name other than MaterialDescriptor must return 0 and leave the source empty.
  EXPECT_EQ(gpu->writeShaderSource("a", "b", "Something", other, OCLData{}), 0);
  EXPECT_EQ(other.text(), "");
  host.frameEnd(signature);

  // A constant input writes its own colour line first.
  host.setColor(signature, "input", 0.5f, 0.25f, 1, 1);
  // A new frame is begun after the input changes, and the GPU interface fetched before the first
  // frame is used again.
  host.frameBegin(signature);
  ShaderSource constant;
  EXPECT_EQ(gpu->writeShaderSource("a", "b", "MaterialDescriptor", constant, OCLData{}), 1);
  // Finding "color " at position 0 checks that the record starts with the colour line; the next
  // check rules out the zero colour written for a missing input.
  EXPECT_EQ(constant.text().rfind("color ", 0), 0u) << constant.text();
  EXPECT_EQ(constant.text().find("color 0.0 0.0 0.0 0.0"), std::string::npos) << constant.text();
  EXPECT_NE(constant.text().find("\nsubtex\nbitmap -897\nuvw_transform 0.000000,11.000000,"), std::string::npos);
  host.frameEnd(signature);
}

}  // namespace
