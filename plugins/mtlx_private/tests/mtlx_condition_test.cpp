// Conditional nodes: the condition texture they set up and the input they
// choose.

#include <gtest/gtest.h>

#include "mtlx_network_host.h"

namespace {

using namespace KUtils;
using mtlx_test::NetworkHost;
using mtlx_test::text;

TEST(MtlxCondition, NetworksFollowTheTypeTables) {
  const std::pair<const char*, const char*> cases[] = {
      {"ND_ifgreater_color3",
       "impl n|impl output null\n"
       "n|impl : TexCondition2\n"
       "  operation = int 2\n"
       "  first_term = float 1\n"
       "  second_term = float 0\n"
       "  color_if_true = acolor 0 0 0 1\n"
       "  color_if_false = acolor 0 0 0 1\n"},
      {"ND_ifequal_vector4B",
       "impl n|impl output null\n"
       "n|impl : TexCondition2\n"
       "  operation = int 0\n"
       "  first_term = int 0\n"
       "  second_term = int 0\n"
       "  color_if_true = acolor 0 0 0 0\n"
       "  color_if_false = acolor 0 0 0 0\n"},
      {"ND_ifgreatereq_floatI",
       "impl n|impl output null\n"
       "n|impl : TexCondition2\n"
       "  operation = int 3\n"
       "  first_term = int 1\n"
       "  second_term = int 0\n"
       "  color_if_true = float 0\n"
       "  color_if_false = float 0\n"},
  };
  for (const auto& [type, expected] : cases) {
    NetworkHost host;
    KeloPlugin* node = host.make(type, "n");
    ASSERT_NE(node, nullptr) << type;
    EXPECT_EQ(host.accessDump(node), expected) << type;
  }
}

// Evaluates the choice itself: in1 when the comparison holds, in2 otherwise.
TEST(MtlxCondition, ChoosesByTheComparison) {
  struct Case {
    const char* type;
    float value1;  // NaN: unset
    float value2;
    const char* expected;  // in1 is (0.3, 0.7, 0.9, 0.5), in2 (0.1, 0.2, 0.4, 0.6)
  };
  // NaN marks "leave unset", since 0 is a real value to compare. It has to be tested with isnan,
  // as NaN never equals itself.
  const float unset = std::nanf("");
  // With nothing set, 1 > 0, 1 >= 0 and 0 == 0 all hold, so in1 wins. The tie 2, 2 separates
  // greater (in2) from greater or equal (in1). A vector2 result keeps only its first two channels
  // and is filled up with 0 and 1.
  const Case cases[] = {
      {"ND_ifgreater_color3", unset, unset, "0.3 0.7 0.9 0.5"},
      {"ND_ifgreatereq_color4", unset, unset, "0.3 0.7 0.9 0.5"},
      {"ND_ifequal_color3", unset, unset, "0.3 0.7 0.9 0.5"},
      {"ND_ifgreater_vector3", 2, 2, "0.1 0.2 0.4 0.6"},
      {"ND_ifgreatereq_vector3", 2, 2, "0.3 0.7 0.9 0.5"},
      {"ND_ifequal_vector2", 1, 1, "0.3 0.7 0 1"},
      {"ND_ifequal_color3B", 1, 1, "0.3 0.7 0.9 0.5"},
      {"ND_ifequal_color3B", 1, 0, "0.1 0.2 0.4 0.6"},
      {"ND_ifgreater_color4I", 3, 2, "0.3 0.7 0.9 0.5"},
  };
  for (const Case& c : cases) {
    NetworkHost host(NetworkHost::Renderer::Reference);
    KeloPlugin* node = host.make(c.type, "n");
    host.setColor(node, "in1", 0.3f, 0.7f, 0.9f, 0.5f);
    host.setColor(node, "in2", 0.1f, 0.2f, 0.4f, 0.6f);
    const bool integers = std::string(c.type).ends_with("I") || std::string(c.type).ends_with("B");
    if (!std::isnan(c.value1)) {
      if (integers) {
        host.setInt(node, "value1", static_cast<int>(c.value1));
        host.setInt(node, "value2", static_cast<int>(c.value2));
      } else {
        host.setFloat(node, "value1", c.value1);
        host.setFloat(node, "value2", c.value2);
      }
    }
    host.frameBegin(node);
    EXPECT_EQ(text(host.color(node)), c.expected) << c.type << " " << c.value1 << " " << c.value2;
    host.frameEnd(node);
  }
}

}  // namespace
