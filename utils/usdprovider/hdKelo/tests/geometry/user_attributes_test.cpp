/*
 * Tests how a node's primvars are packed into the user attribute block, a list of ints that the
 * tests compare as bytes. An attribute is a zero-terminated name, a type byte and a payload; an
 * empty name ends the block, and zeros pad it to whole ints. The expected bytes are put together
 * by the helpers and held against build(). put() both stores a primvar and lists its name, because
 * a primvar with an ordinary name needs both to be packed.
 */
#include "exporter_fixture.h"

#include "hdKelo/prims/user_attributes.h"
#include "primvar_samples.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/base/vt/array.h"

#include <cstring>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

using AttributeBytes = std::vector<std::uint8_t>;

// Takes the ints' memory as it stands and counts on four-byte ints. rawBytes() copies memory too,
// so both sides use the host's byte order.
AttributeBytes attributeBytesOf(const std::vector<int>& ints) {
    AttributeBytes bytes(ints.size() * 4);
    std::memcpy(bytes.data(), ints.data(), bytes.size());
    return bytes;
}
template <class T>
void appendAttributeRaw(AttributeBytes& bytes, T value) {
    // Copying through a byte array is valid for trivially copyable types such as the ints and
    // floats used here.
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}
// "a", its type byte and payload, the terminating empty name, padded to ints.
AttributeBytes singleAttribute(std::initializer_list<std::uint8_t> typeAndPayload, AttributeBytes tail = {}) {
    AttributeBytes bytes{'a', 0};
    bytes.insert(bytes.end(), typeAndPayload);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    bytes.push_back(0);
    // Rounds up to a multiple of four: the int 5 needs 2 + 2 + 1 = 5 bytes and grows to 8, while
    // the int 200 needs exactly 8 and stays.
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return bytes;
}
template <class T>
AttributeBytes rawBytes(T value) {
    AttributeBytes bytes;
    appendAttributeRaw(bytes, value);
    return bytes;
}

class UserAttributesTest : public ExporterTest {
protected:
    void put(const std::string& name, const VtValue& value, int interpolation = 0) {
        // An entry already stored under the name is overwritten, value and interpolation alike.
        // The default 0 is constant.
        putPrimvarSample(node.primvars, TfToken(name), value).interpolation = interpolation;
        node.userAttributeNames.insert(TfToken(name));
    }
    AttributeBytes build() { return attributeBytesOf(buildUserAttributes(node, exporter)); }
    HdKeloNode node;
};

TEST_F(UserAttributesTest, EachValueTakesTheSmallestEncodingOfItsKind) {
    struct EncodingCase {
        const char* label;
        VtValue value;
        AttributeBytes expected;
    };
    // Whole numbers from -128 to 127 take one byte, with 0x80 set in the type byte, and this holds
    // for floats too: 3.0 becomes 0x81, 0x03. 200 and 128.0 lie outside that range and take four
    // bytes. Arrays give their first element.
    const EncodingCase cases[] = {
        {"int 200", VtValue(200), singleAttribute({0x00}, rawBytes<std::int32_t>(200))},
        {"int 5", VtValue(5), singleAttribute({0x80, 0x05})},
        {"int -128", VtValue(-128), singleAttribute({0x80, 0x80})},
        {"float 3.0", VtValue(3.0f), singleAttribute({0x81, 0x03})},
        {"float 3.5", VtValue(3.5f), singleAttribute({0x01}, rawBytes(3.5f))},
        {"float 128", VtValue(128.0f), singleAttribute({0x01}, rawBytes(128.0f))},
        {"vector", VtValue(GfVec3f(1.0f, 2.5f, 3.0f)),
         singleAttribute({0xA2, 0x01}, [] {
             // Only the middle component is not whole, so the payload is one byte, four bytes, one
             // byte.
             AttributeBytes tail = rawBytes(2.5f);
             tail.push_back(0x03);
             return tail;
         }())},
        {"string", VtValue(std::string("hi")), singleAttribute({0x04, 'h', 'i', 0})},
        {"first of strings", VtValue(VtArray<std::string>{"x", "y"}), singleAttribute({0x04, 'x', 0})},
        {"first of ints", VtValue(VtIntArray{7, 8}), singleAttribute({0x80, 0x07})},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.label);
        node.primvars.clear();
        put("a", c.value);
        EXPECT_EQ(build(), c.expected);
    }
}

TEST_F(UserAttributesTest, OnlyConstantAndInstancePrimvarsOnTheListBecomeAttributes) {
    EXPECT_TRUE(buildUserAttributes(node, exporter).empty());
    put("a", VtValue(1), 3);  // vertex rate
    EXPECT_TRUE(buildUserAttributes(node, exporter).empty());
    // 5 is the instance rate. The same entry now passes, so the rate alone kept it out before.
    put("a", VtValue(1), 5);
    EXPECT_EQ(build(), singleAttribute({0x80, 0x01}));
    node.userAttributeNames.clear();
    EXPECT_TRUE(buildUserAttributes(node, exporter).empty());
}

TEST_F(UserAttributesTest, RendererNamedPrimvarsAreWrittenUnderTheRenderersNames) {
    // Stored without listing the name, which shows that such a primvar does not need the list.
    putPrimvarSample(node.primvars, TfToken("kelo:ObjProperties_sssID"), VtValue(4));
    const std::string name = "Kelo_SSS_SurfaceID";
    AttributeBytes expected(name.begin(), name.end());
    // The end of the name, the one-byte int 4 and the empty name. With the 18 letters of the name
    // that makes 22 bytes, padded to 24.
    expected.insert(expected.end(), {0, 0x80, 0x04, 0});
    expected.resize((expected.size() + 3) / 4 * 4, 0);
    EXPECT_EQ(build(), expected);
}

}  // namespace
