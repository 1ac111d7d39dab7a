// Vector and matrix nodes: computed magnitudes, distances, determinants and
// inverses, and the wrappers' networks.

#include <gtest/gtest.h>

#include <cmath>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;
using mtlx_test::text;

// The unused components hold large values on purpose. For vector2, (3, 4, 7) with alpha 9 must
// give sqrt(9 + 16) = 5, so a node that read too many components would fail. For vector4 alpha
// counts: four ones give sqrt(4) = 2.
TEST(MtlxVector, MagnitudeAndDistanceCompute) {
  struct Case {
    const char* type;
    AColor in1;
    // Only the distance rows use this; the magnitude rows leave it empty.
    AColor in2;
    const char* expected;
  };
  const Case cases[] = {
      {"ND_magnitude_vector2", {{3, 4, 7}, 9}, {}, "5 5 0 1"},
      {"ND_magnitude_vector3", {{1, 2, 2}, 9}, {}, "3 3 0 1"},
      {"ND_magnitude_vector4", {{1, 1, 1}, 1}, {}, "2 2 0 1"},
      {"ND_distance_vector3", {{1, 1, 1}, 1}, {{1, 1, 1}, 1}, "0 0 0 1"},
      {"ND_distance_vector2", {{0, 0, 0}, 1}, {{3, 4, 0}, 1}, "5 5 5 1"},
  };
  for (const Case& c : cases) {
    NetworkHost host(NetworkHost::Renderer::Reference);
    KeloPlugin* node = host.make(c.type, "n");
    // The type name decides the inputs: distance nodes take in1 and in2, magnitude nodes a single
    // in.
    const bool distance = std::string(c.type).find("distance") != std::string::npos;
    host.setColor(node, distance ? "in1" : "in", c.in1.color.r, c.in1.color.g, c.in1.color.b, c.in1.alpha);
    if (distance) host.setColor(node, "in2", c.in2.color.r, c.in2.color.g, c.in2.color.b, c.in2.alpha);
    host.frameBegin(node);
    EXPECT_EQ(text(host.color(node)), c.expected) << c.type;
    host.frameEnd(node);
  }
  // Unset, the magnitude is that of the declared zero.
  NetworkHost host;
  KeloPlugin* node = host.make("ND_magnitude_vector3", "n");
  host.frameBegin(node);
  EXPECT_EQ(text(host.color(node)), "0 0 0 1");
  host.frameEnd(node);
}

// The distance is the magnitude of a difference, so the wrapper is a subtract node feeding a
// magnitude node. The vector4 defaults are zero in alpha too, which keeps alpha from adding to the
// length.
TEST(MtlxVector, DistanceNetwork) {
  NetworkHost host;
  KeloPlugin* node = host.make("ND_distance_vector4", "n");
  EXPECT_EQ(host.accessDump(node),
            "impl n|impl output null\n"
            "n|N_mtlxsubtract : ND_subtract_vector4\n"
            "  in1 = acolor 0 0 0 0\n"
            "  in2 = acolor 0 0 0 0\n"
            "n|impl : ND_magnitude_vector4\n"
            "  in = -> n|N_mtlxsubtract\n");
}

// Normalize is a vector product with its normalize switch on, while dot and cross product are two
// named outputs of one operation type. Unset vector3 inputs carry alpha 1 and vector4 inputs alpha
// 0.
TEST(MtlxVector, WrappersFollowTheTypeTables) {
  const std::pair<const char*, const char*> cases[] = {
      {"ND_normalize_vector3",
       "impl n|impl output null\n"
       "n|impl : TexVectorProduct\n"
       "  operation = int 0\n"
       "  input1 = acolor 0 0 0 1\n"
       "  input2 = acolor 1 1 1 1\n"
       "  normalize = int 1\n"},
      {"ND_dotproduct_vector4",
       "impl n|impl output dot_product\n"
       "n|impl : TexVectorOp\n"
       "  vector_a = acolor 0 0 0 0\n"
       "  vector_b = acolor 0 0 0 0\n"},
      {"ND_crossproduct_vector3",
       "impl n|impl output cross_product\n"
       "n|impl : TexVectorOp\n"
       "  vector_a = acolor 0 0 0 1\n"
       "  vector_b = acolor 0 0 0 1\n"},
  };
  for (const auto& [type, expected] : cases) {
    NetworkHost host;
    KeloPlugin* node = host.make(type, "n");
    EXPECT_EQ(host.accessDump(node), expected) << type;
  }
}

// The determinant node answers as a float texture and must refuse the colour interface; the
// inverse answers as a matrix texture.
TEST(MtlxMatrix, DeterminantAndInverse) {
  NetworkHost host;
  KeloPlugin* det = host.make("ND_determinant_matrix33", "d");
  KeloPlugin* inv = host.make("ND_invertmatrix_matrix33", "i");
  auto* detTex = static_cast<TextureFloatInterface*>(det->getInterface(kTextureFloatInterfaceId));
  auto* invTex = static_cast<TextureMatrixInterface*>(inv->getInterface(kTextureMatrixInterfaceId));
  ASSERT_NE(detTex, nullptr);
  ASSERT_NE(invTex, nullptr);
  EXPECT_EQ(det->getInterface(kTextureInterfaceId), nullptr);
  // Unset, the input is the identity it is declared with.
  host.frameBegin(det);
  host.frameBegin(inv);
  EXPECT_EQ(detTex->getTexFloat(host.context), 1.0f);
  EXPECT_EQ(invTex->getTexMatrix(host.context), Matrix::identity());

  // The inputs are replaced in the middle of a frame, and the next read must already use them: 2 *
  // 3 * 4 = 24.
  host.set(det, new DefMatrixParam("in", Matrix{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, 1));
  host.set(inv, new DefMatrixParam("in", Matrix{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, 1));
  EXPECT_EQ(detTex->getTexFloat(host.context), 24.0f);
  const Matrix d = invTex->getTexMatrix(host.context);
  EXPECT_EQ(d.c0.x, 0.5f);
  // One third has no exact float form, so this is compared within a few units in the last place,
  // while 0.5 and 0.25 can be compared exactly.
  EXPECT_FLOAT_EQ(d.c1.y, 1.0f / 3.0f);
  EXPECT_EQ(d.c2.z, 0.25f);

  // A rotation's inverse is its transpose.
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  // The columns are (c, s, 0), (-s, c, 0) and (0, 0, 1). In the transpose s changes places with
  // -s, which the signs checked below would reveal.
  host.set(inv, new DefMatrixParam("in", Matrix{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}, 1));
  const Matrix r = invTex->getTexMatrix(host.context);
  EXPECT_FLOAT_EQ(r.c0.x, c);
  EXPECT_FLOAT_EQ(r.c0.y, -s);
  EXPECT_FLOAT_EQ(r.c1.x, s);
  EXPECT_FLOAT_EQ(r.c2.z, 1.0f);
  // An absolute tolerance is needed near zero, where a comparison in units of the last place
  // allows almost nothing.
  EXPECT_NEAR(r.c2.x, 0.0f, 1e-7f);
}

TEST(MtlxMatrix, TransformInverseUndoesTheTransform) {
  NetworkHost host;
  KeloPlugin* inv = host.make("ND_invertmatrix_matrix44", "i");
  auto* tex = static_cast<TextureTransformInterface*>(inv->getInterface(kTextureTransformInterfaceId));
  ASSERT_NE(tex, nullptr);
  // The frame is begun once, and the later change of input is read within the same frame.
  host.frameBegin(inv);
  const Transform4 identity = tex->getTexTransform(host.context);
  EXPECT_EQ(identity.c0, (Float4{1, 0, 0, 0}));
  EXPECT_EQ(identity.offset, (Float4{}));

  // Scale by (2, 4, 8), then move by (1, 2, 3): the inverse maps the moved
  // point back.
  host.set(inv, new DefTransformParam("in", Transform{Matrix{{2, 0, 0}, {0, 4, 0}, {0, 0, 8}}, Vector{1, 2, 3}}, 1));
  const Transform4 t = tex->getTexTransform(host.context);
  EXPECT_EQ(t.c0, (Float4{0.5f, 0, 0, 0}));
  EXPECT_EQ(t.c1, (Float4{0, 0.25f, 0, 0}));
  EXPECT_EQ(t.c2, (Float4{0, 0, 0.125f, 0.125f}));
  // p = (1, 1, 1) moves to (3, 6, 11); the inverse takes it back.
  const Vector q{3, 6, 11};
  // The point is multiplied by hand as a sum of columns plus the offset. For x that is 0.5 * 3 -
  // 0.5 = 1, for y 0.25 * 6 - 0.5 = 1 and for z 0.125 * 11 - 0.375 = 1, so the offset must be the
  // move scaled back and negated.
  const Vector back{t.c0.x * q.x + t.c1.x * q.y + t.c2.x * q.z + t.offset.x,
                    t.c0.y * q.x + t.c1.y * q.y + t.c2.y * q.z + t.offset.y,
                    t.c0.z * q.x + t.c1.z * q.y + t.c2.z * q.z + t.offset.z};
  EXPECT_FLOAT_EQ(back.x, 1.0f);
  EXPECT_FLOAT_EQ(back.y, 1.0f);
  EXPECT_FLOAT_EQ(back.z, 1.0f);
}

}  // namespace
