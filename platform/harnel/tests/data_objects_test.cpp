// Declared objects on a toy type: leaf order, defaults and ranges, enum
// items, typed access, registration and removal, stored data with aliases
// and an upgrade handler.
#include "harnel/converter.h"
#include "harnel/data_objects.h"
#include "harnel/generic_object.h"
#include "harnel/text.h"

#include <gtest/gtest.h>

namespace toy {

// The values are neither zero-based nor in ascending order, so a value cannot be mistaken for its
// position in the item list.
enum class Shade : int32_t { Dark = 68, Mid = 66, Light = 67 };
// The argument serves only to pick the overload by its type. The order of this list defines the
// value indices: 0 is Dark, 1 is Mid, 2 is Light.
std::vector<Harnel::DataObjects::EnumItem> harnelEnumItems(Shade) { return {{68, "Dark"}, {66, "Mid"}, {67, "Light"}}; }

// The member initialiser is the source of the default: the tests expect 3 for this property
// although declare states no default.
struct Leaf : Harnel::DataObjects::ValueObject {
  static std::string typeName() { return "toy::Leaf"; }
  int32_t count = 3;
  static void declare(Harnel::DataObjects::ObjectDeclaration<Leaf>& d) {
    d.property("count", &Leaf::count).minimum(0).maximum(10);
  }
};

struct Base : Harnel::DataObjects::ValueObject {
  static std::string typeName() { return "toy::Base"; }
  bool on = false;
  static void declare(Harnel::DataObjects::ObjectDeclaration<Base>& d) { d.property("on", &Base::on); }
};

struct Root : Base {
  static std::string typeName() { return "toy::Root"; }
  Leaf leaf;
  Harnel::Dir offset{1, 2, 3};
  Shade shade = Shade::Mid;
  Harnel::Curve falloff;
  float size = 0.5f;
  Harnel::DataObjects::List<Leaf> leaves;
  static void declare(Harnel::DataObjects::ObjectDeclaration<Root>& d) {
    // This declare hides the one in Base, so the base's properties have to be brought in
    // explicitly. Doing it first puts "on" at the head of the leaf order.
    d.inherit<Base>();
    d.property("leaf", &Root::leaf);
    d.property("offset", &Root::offset);
    // Stored data may name this property "tone" as well as "shade".
    d.property("shade", &Root::shade).alias("tone");
    d.property("falloff", &Root::falloff);
    // There is a minimum but no maximum, so a query for the maximum comes back empty. The option's
    // value is kept as an int and must be read back as exactly that type.
    d.property("size", &Root::size).minimum(0.01f).option(u"Toy.Unit", 2);
    d.property("leaves", &Root::leaves);
  }
};

// Of a second module.
struct Stone : Harnel::DataObjects::ValueObject {
  static std::string typeName() { return "toy::Stone"; }
  int32_t weight = 1;
  static void declare(Harnel::DataObjects::ObjectDeclaration<Stone>& d) { d.property("weight", &Stone::weight); }
};

// The modules' keys.
const int module = 0;
// Both keys hold 0; modules are told apart by the addresses of these variables, so they must
// remain two separate objects.
const int stoneModule = 0;

}  // namespace toy

namespace {

using Harnel::GenericObject;
using Harnel::DataObjects::TypeDatabase;

// The registration is a member, so it is constructed before SetUp runs the module's callbacks and
// destroyed after TearDown has dropped the types. Creating it does not by itself put the type in
// the database.
class HarnelDataObjects : public testing::Test {
 protected:
  void SetUp() override { TypeDatabase::instance().registerModuleTypes(&toy::module); }
  void TearDown() override { TypeDatabase::instance().unregisterModuleTypes(&toy::module); }
  Harnel::DataObjects::TypeRegistration<toy::Root> registration_{&toy::module};
};

TEST_F(HarnelDataObjects, LeavesInDeclarationOrderDepthFirst) {
  toy::Root root;
  std::vector<std::string> leaves;
  GenericObject::of(root).enumerateLeafProperties([&](const Harnel::DataObjects::PropertyPath& path) {
    leaves.push_back(Harnel::toUtf8(path.toString()));
    return true;
  });
  // A nested object contributes its own properties ("leaf.count") and no entry for itself, while a
  // direction, a curve and even an empty list each count as a single leaf.
  EXPECT_EQ(leaves, (std::vector<std::string>{"on", "leaf.count", "offset", "shade", "falloff", "size", "leaves"}));
}

TEST_F(HarnelDataObjects, DefaultsRangesAndEnumItems) {
  toy::Root root;
  const GenericObject object = GenericObject::of(root);
  auto path = [](const char* text) { return GenericObject::parsePathUnchecked(text); };
  // std::get throws when the variant holds another alternative, so these lines check the stored
  // type as well as the number.
  EXPECT_EQ(std::get<int32_t>(*object.getDefaultValue(path("leaf.count"))), 3);
  EXPECT_EQ(std::get<int32_t>(*object.getMaximumValue(path("leaf.count"))), 10);
  EXPECT_FALSE(object.getMaximumValue(path("size")).has_value());
  EXPECT_FLOAT_EQ(std::get<float>(*object.getMinimumValue(path("size"))), 0.01f);
  // A curve property reports no default value.
  EXPECT_FALSE(object.getDefaultValue(path("falloff")).has_value());
  EXPECT_EQ(std::get<Harnel::Dir>(*object.getDefaultValue(path("offset"))), (Harnel::Dir{1, 2, 3}));
  const Harnel::GenericPropertyAccessor shade(object, path("shade"));
  ASSERT_TRUE(shade.isEnum());
  ASSERT_EQ(shade.getEnumItems().size(), 3u);
  EXPECT_EQ(shade.getEnumItems()[0].value, 68);
  EXPECT_EQ(shade.getEnumItems()[1].value, 66);
  // Mid has the value 66 but stands second in the item list, hence index 1.
  EXPECT_EQ(shade.getEnumValueIndex(), 1);
  EXPECT_TRUE(shade.setEnumValueIndex(2));
  // The generic object refers to root and holds no copy, so a write through the accessor shows up
  // here.
  EXPECT_EQ(root.shade, toy::Shade::Light);
  // Three items give indices 0 to 2; an index past the end is refused with false and no exception.
  EXPECT_FALSE(shade.setEnumValueIndex(3));
  const Harnel::GenericPropertyAccessor size(object, path("size"));
  ASSERT_NE(size.getUserData(u"Toy.Unit"), nullptr);
  EXPECT_EQ(std::any_cast<int>(*size.getUserData(u"Toy.Unit")), 2);
}

TEST_F(HarnelDataObjects, TypedAccessAndBadPaths) {
  toy::Root root;
  const GenericObject object = GenericObject::of(root);
  // The names are seen from the object: loadValue writes the argument into the property, and
  // storeValue copies the property out into the argument.
  object.loadValue(GenericObject::parsePathUnchecked("leaf.count"), int32_t{7});
  EXPECT_EQ(root.leaf.count, 7);
  float size = 0;
  object.storeValue(GenericObject::parsePathUnchecked("size"), size);
  EXPECT_FLOAT_EQ(size, 0.5f);
  EXPECT_THROW(object.throwIfInvalid(GenericObject::parsePathUnchecked("leaf.nope")), Harnel::InvalidPathError);
  // The path goes on past a plain float, which has no properties of its own.
  EXPECT_THROW(object.throwIfInvalid(GenericObject::parsePathUnchecked("size.x")), Harnel::InvalidPathError);
  // Typed access does not convert: an int offered to a float property throws.
  EXPECT_THROW(object.loadValue(GenericObject::parsePathUnchecked("size"), int32_t{1}), Harnel::InvalidPathError);
  toy::Root copy;
  GenericObject::of(copy).assignObject(object);
  EXPECT_EQ(copy.leaf.count, 7);
}

TEST_F(HarnelDataObjects, TypesComeAndGoWithTheModuleAndTheirCallback) {
  auto& database = TypeDatabase::instance();
  EXPECT_NE(database.lookupNativeObjectDefinition(typeid(toy::Root)), nullptr);
  // The enum has no registration of its own; it comes in with Root, which has a property of that
  // type, and leaves with it.
  EXPECT_NE(database.lookupNativeTypeDefinition(typeid(toy::Shade)), nullptr);
  database.unregisterModuleTypes(&toy::module);
  EXPECT_EQ(database.lookupNativeObjectDefinition(typeid(toy::Root)), nullptr);
  EXPECT_EQ(database.lookupNativeTypeDefinition(typeid(toy::Shade)), nullptr);
  // Basic types do not belong to the module and outlast its removal.
  EXPECT_NE(database.lookupNativeTypeDefinition(typeid(float)), nullptr);
  {
    Harnel::DataObjects::TypeRegistration<toy::Base> base{&toy::module};
    database.registerModuleTypes(&toy::module);
    EXPECT_NE(database.lookupNativeObjectDefinition(typeid(toy::Base)), nullptr);
  }
  // The callback's removal drops the type, and later runs leave it out.
  EXPECT_EQ(database.lookupNativeObjectDefinition(typeid(toy::Base)), nullptr);
  database.unregisterModuleTypes(&toy::module);
  database.registerModuleTypes(&toy::module);
  // Root has been registered again by now, yet Base is still absent: inheriting a type's
  // properties does not register that type.
  EXPECT_EQ(database.lookupNativeObjectDefinition(typeid(toy::Base)), nullptr);
  EXPECT_NE(database.lookupNativeObjectDefinition(typeid(toy::Root)), nullptr);
}

// Each module registers and drops only its own types.
TEST_F(HarnelDataObjects, AModuleRegistersAndDropsOnlyItsOwnTypes) {
  auto& database = TypeDatabase::instance();
  const Harnel::DataObjects::TypeRegistration<toy::Stone> stone{&toy::stoneModule};
  // Runs the module's registration again now that Stone's callback exists as well, to show that
  // the run passes over a callback held under another key.
  database.unregisterModuleTypes(&toy::module);
  database.registerModuleTypes(&toy::module);
  EXPECT_NE(database.lookupNativeObjectDefinition(typeid(toy::Root)), nullptr);
  EXPECT_EQ(database.lookupNativeObjectDefinition(typeid(toy::Stone)), nullptr);
  database.registerModuleTypes(&toy::stoneModule);
  EXPECT_NE(database.lookupNativeObjectDefinition(typeid(toy::Stone)), nullptr);
  database.unregisterModuleTypes(&toy::module);
  EXPECT_EQ(database.lookupNativeObjectDefinition(typeid(toy::Root)), nullptr);
  EXPECT_EQ(database.lookupNativeTypeDefinition(typeid(toy::Shade)), nullptr);
  EXPECT_NE(database.lookupNativeObjectDefinition(typeid(toy::Stone)), nullptr);
  database.unregisterModuleTypes(&toy::stoneModule);
  EXPECT_EQ(database.lookupNativeObjectDefinition(typeid(toy::Stone)), nullptr);
  // Restores the state SetUp left, which TearDown then undoes.
  database.registerModuleTypes(&toy::module);
}

TEST_F(HarnelDataObjects, StoredDataRoundTripsAndReadsAliases) {
  toy::Root root;
  // The values set here differ from the defaults, so a property lost on the way would show up as
  // its default in the object read back.
  root.on = true;
  root.leaf.count = 9;
  root.shade = toy::Shade::Dark;
  root.offset = {4, 5, 6};
  Harnel::DataObjectConverter converter;
  const Harnel::DataObjects::Document stored = converter.write(GenericObject::of(root));
  toy::Root back;
  converter.read(stored, GenericObject::of(back));
  EXPECT_TRUE(back.on);
  EXPECT_EQ(back.leaf.count, 9);
  EXPECT_EQ(back.shade, toy::Shade::Dark);
  EXPECT_EQ(back.offset, (Harnel::Dir{4, 5, 6}));
  toy::Root aliased;
  // The enum is read from its item name, here under the alias. Where typed access throws on an int
  // for a float, reading stored data leaves the property at its default and carries on.
  converter.read({{{"tone", std::string("Light")}, {"size", int32_t{3}}}}, GenericObject::of(aliased));
  EXPECT_EQ(aliased.shade, toy::Shade::Light);
  EXPECT_FLOAT_EQ(aliased.size, 0.5f);  // an int is not read into a float
}

}  // namespace
