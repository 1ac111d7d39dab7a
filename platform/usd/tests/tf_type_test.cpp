// The type registry: definitions with bases, lookups, factories and the
// registry functions that fill it.
#include "pxr/base/tf/registryManager.h"
#include "pxr/base/tf/type.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

// Defines small class hierarchies and checks how the registry names, relates and equips them with
// factories. The registry is shared by the whole process, so what one test defines is still there
// in the next. The tests therefore repeat the definitions they need with the same bases, and use
// keys and types of their own where a count or a first factory matters. Registry functions bump
// global counters or define types, which shows when they ran.
PXR_NAMESPACE_OPEN_SCOPE
// A type of the layer's own namespace goes by its bare name.
struct TfTypeTestAdapter {};
PXR_NAMESPACE_CLOSE_SCOPE

PXR_NAMESPACE_USING_DIRECTIVE

namespace tf_type_test {

struct Animal {
    // Factories hand out derived objects as std::unique_ptr<Animal>, so deleting through the base
    // must be virtual.
    virtual ~Animal() = default;
    virtual const char* Sound() const = 0;
};
struct Dog : Animal {
    const char* Sound() const override { return "woof"; }
};
struct Pet {};
struct Puppy : Dog, Pet {};
// Must stay undefined in every test: it stands for a type the registry does not know.
struct Stray {};

struct AnimalFactory : TfType::FactoryBase {
    virtual std::unique_ptr<Animal> New() const = 0;
};
// One template serves all animals; the caller sees only AnimalFactory and never names T.
template <class T>
struct AnimalFactoryFor : AnimalFactory {
    std::unique_ptr<Animal> New() const override { return std::make_unique<T>(); }
};
// Unrelated to AnimalFactory, so asking for it on a type that holds an animal factory gives null.
struct OtherFactory : TfType::FactoryBase {};

// Keeps the order given, so comparing the result also checks the order of the bases.
std::vector<std::string> Names(const std::vector<TfType>& types) {
    std::vector<std::string> names;
    for (const TfType& type : types) names.push_back(type.GetTypeName());
    return names;
}

TEST(TfType, DefinitionsAreFoundByTypeAndNameWithTheirBases) {
    const TfType animal = TfType::Define<Animal>();
    const TfType dog = TfType::Define<Dog, TfType::Bases<Animal>>();
    // Pet is entered as a base before its own definition.
    const TfType puppy = TfType::Define<Puppy, TfType::Bases<Dog, Pet>>();
    const TfType pet = TfType::Find<Pet>();
    ASSERT_TRUE(pet);
    // Defining Pet now returns the entry made for it as Puppy's base, not a second one.
    EXPECT_EQ(TfType::Define<Pet>(), pet);

    EXPECT_EQ(dog.GetTypeName(), "tf_type_test::Dog");
    EXPECT_EQ(TfType::FindByName("tf_type_test::Dog"), dog);
    EXPECT_EQ(TfType::Find<Dog>(), dog);
    EXPECT_EQ(TfType::Define<TfTypeTestAdapter>().GetTypeName(), "TfTypeTestAdapter");
    // A type defined without bases gets the root as its base, so the list is not empty.
    EXPECT_EQ(Names(animal.GetBaseTypes()), std::vector<std::string>{"TfType::_Root"});
    EXPECT_TRUE(animal.GetBaseTypes()[0].IsRoot());
    EXPECT_EQ(Names(puppy.GetBaseTypes()), (std::vector<std::string>{"tf_type_test::Dog", "tf_type_test::Pet"}));
    EXPECT_EQ(Names(pet.GetBaseTypes()), std::vector<std::string>{"TfType::_Root"});

    struct Case {
        TfType type, query;
        bool isA;
    };
    // A type is itself, its direct and indirect bases and the root. The relation does not run
    // downwards, and the unknown type is no Animal.
    for (const Case& c : {Case{puppy, animal, true}, Case{puppy, pet, true}, Case{puppy, puppy, true},
                          Case{dog, puppy, false}, Case{animal, dog, false}, Case{pet, animal, false},
                          Case{dog, TfType::GetRoot(), true}, Case{TfType(), animal, false}})
        EXPECT_EQ(c.type.IsA(c.query), c.isA) << c.type.GetTypeName() << " is a " << c.query.GetTypeName();
    EXPECT_TRUE(puppy.IsA<Animal>());

    std::set<TfType> derived;
    animal.GetAllDerivedTypes(&derived);
    // Checked by membership and not by size, as other tests define further animals in the same
    // registry.
    EXPECT_TRUE(derived.contains(dog) && derived.contains(puppy));
    EXPECT_FALSE(derived.contains(pet) || derived.contains(animal));
    // This list is exact: another type defined directly under Dog in any test that ran before
    // would break it.
    EXPECT_EQ(Names(dog.GetDirectlyDerivedTypes()), std::vector<std::string>{"tf_type_test::Puppy"});
    EXPECT_EQ(animal.FindDerivedByName("tf_type_test::Puppy"), puppy);
    // The search runs only downwards, and Animal is above Dog.
    EXPECT_TRUE(dog.FindDerivedByName("tf_type_test::Animal").IsUnknown());

    EXPECT_TRUE(TfType::Find<Stray>().IsUnknown());
    EXPECT_TRUE(TfType::FindByName("tf_type_test::Nothing").IsUnknown());
    EXPECT_EQ(TfType().GetTypeName(), "TfType::_Unknown");
}

TEST(TfType, RedefiningWithOtherBasesKeepsTheFirstDefinition) {
    const TfType dog = TfType::Define<Dog, TfType::Bases<Animal>>();
    pellorn::usd::DiagnosticCapture capture;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments. Repeating a definition with the same bases raises no error.
    EXPECT_EQ((TfType::Define<Dog, TfType::Bases<Animal>>()), dog);
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 0u);
    // Other bases raise one error; the call still returns the existing type, whose base remains
    // Animal.
    EXPECT_EQ((TfType::Define<Dog, TfType::Bases<Pet>>()), dog);
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 1u);
    EXPECT_EQ(Names(dog.GetBaseTypes()), std::vector<std::string>{"tf_type_test::Animal"});
}

TEST(TfType, FactoriesAreSetOnceAndFoundByTheirInterface) {
    // A type of this test's own, so that it starts without a factory whatever other tests have
    // set.
    struct Beagle : Animal {
        const char* Sound() const override { return "aroo"; }
    };
    const TfType beagle = TfType::Define<Beagle, TfType::Bases<Animal>>();
    EXPECT_EQ(beagle.GetFactory<AnimalFactory>(), nullptr);
    beagle.SetFactory<AnimalFactoryFor<Beagle>>();
    const AnimalFactory* factory = TfType::Find<Beagle>().GetFactory<AnimalFactory>();
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(factory->New()->Sound(), "aroo");
    EXPECT_EQ(beagle.GetFactory<OtherFactory>(), nullptr);

    pellorn::usd::DiagnosticCapture capture;
    // Two errors follow: this type already has a factory, and the unknown type on the next line
    // cannot take one.
    beagle.SetFactory<AnimalFactoryFor<Dog>>();
    TfType().SetFactory<AnimalFactoryFor<Dog>>();
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 2u);
    EXPECT_STREQ(beagle.GetFactory<AnimalFactory>()->New()->Sound(), "aroo") << "the first factory stays";
}

// Registry functions are plain function pointers and cannot capture a local, so the counter is
// global.
std::atomic<int> keyRuns{0};
void CountKeyRun(void*, void*) { ++keyRuns; }

TEST(TfRegistryManager, FunctionsRunOnceWhenTheirKeyIsSubscribed) {
    Tf_RegistryInitCtor("tfTypeTest");
    Tf_RegistryInit_Add("tfTypeTest", CountKeyRun, "TfTypeTestKey");
    // The same function added twice under one key makes two entries, so subscribing runs it twice.
    Tf_RegistryInit_Add("tfTypeTest", CountKeyRun, "TfTypeTestKey");
    // This key is not subscribed here; if its function ran with the others, the count would be 3
    // and not 2.
    Tf_RegistryInit_Add("tfTypeTest", CountKeyRun, "TfTypeTestOtherKey");
    EXPECT_EQ(keyRuns, 0);
    TfRegistryManager::GetInstance().SubscribeTo("TfTypeTestKey");
    EXPECT_EQ(keyRuns, 2);
    TfRegistryManager::GetInstance().SubscribeTo("TfTypeTestKey");
    EXPECT_EQ(keyRuns, 2) << "functions run once";
    Tf_RegistryInit_Add("tfTypeTest", CountKeyRun, "TfTypeTestKey");
    EXPECT_EQ(keyRuns, 3) << "a function added for a subscribed key runs at once";
}

struct Registered {};
struct RegisteredBase {};

// Defines a type and looks it up from inside the registry function.
void DefineRegistered(void*, void*) {
    TfType::Define<RegisteredBase>();
    TfType::Define<Registered, TfType::Bases<RegisteredBase>>();
    TfType::Find<Registered>().SetFactory<OtherFactory>();
}

TEST(TfRegistryManager, TypeLookupsSeeTypesOfRegistryFunctions) {
    Tf_RegistryInitCtor("tfTypeTest");
    Tf_RegistryInit_Add("tfTypeTest", DefineRegistered, "TfType");
    // There is no explicit subscription: by the time this lookup returns, the function added under
    // "TfType" must have run, be it on adding or through the lookup.
    const TfType registered = TfType::FindByName("tf_type_test::Registered");
    ASSERT_TRUE(registered);
    EXPECT_TRUE(registered.IsA<RegisteredBase>());
    EXPECT_NE(registered.GetFactory<OtherFactory>(), nullptr);
}

// Each N makes a distinct type, so one template gives every thread its own type to define.
template <int N>
struct Worker {};
struct WorkerBase {};

std::atomic<int> concurrentRuns{0};
void CountConcurrentRun(void*, void*) { ++concurrentRuns; }

TEST(TfTypeConcurrency, ThreadsDefineFindAndSubscribeTogether) {
    TfType::Define<WorkerBase>();
    // Four entries under one key that eight threads subscribe to: the total must be 4, not 32.
    for (int i = 0; i < 4; ++i) Tf_RegistryInit_Add("tfTypeTest", CountConcurrentRun, "TfTypeTestConcurrentKey");
    std::vector<std::thread> threads;
    // Holds the threads back until all have been started, so that their calls overlap as much as
    // possible.
    std::atomic<bool> go{false};
    // N arrives as a type so that it can be deduced at compile time; Worker<N> could not be named
    // from a run-time int.
    auto spawn = [&]<int N>(std::integral_constant<int, N>) {
        threads.emplace_back([&go] {
            while (!go) std::this_thread::yield();
            TfRegistryManager::GetInstance().SubscribeTo("TfTypeTestConcurrentKey");
            const TfType type = TfType::Define<Worker<N>, TfType::Bases<WorkerBase>>();
            type.SetFactory(std::make_unique<OtherFactory>());
            EXPECT_TRUE(TfType::Find(typeid(Worker<N>)).IsA(TfType::Find(typeid(WorkerBase))));
            // The factory is fetched as the common base and cast back, which shows that the object
            // stored is the one handed over.
            EXPECT_NE(dynamic_cast<OtherFactory*>(type.GetFactory<TfType::FactoryBase>()), nullptr);
            std::set<TfType> derived;
            TfType::Find(typeid(WorkerBase)).GetAllDerivedTypes(&derived);
            // A thread can count only on its own type here, as the others may not have defined
            // theirs yet. The full count waits until after the joins.
            EXPECT_TRUE(derived.contains(type));
        });
    };
    // Unpacks 0 to 7 into eight calls of spawn, one thread for each.
    [&]<int... N>(std::integer_sequence<int, N...>) {
        (spawn(std::integral_constant<int, N>()), ...);
    }(std::make_integer_sequence<int, 8>());
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(concurrentRuns, 4);
    std::set<TfType> derived;
    TfType::Find<WorkerBase>().GetAllDerivedTypes(&derived);
    EXPECT_EQ(derived.size(), 8u);
}

}  // namespace tf_type_test
