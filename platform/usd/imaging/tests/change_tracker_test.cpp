/*
 * Pins the change tracker's dirty bits to exact numbers at compile time, then checks at run time
 * how they are used. One test looks up which bit makes a primvar dirty by its name; the other
 * follows a single rprim through insertion, marking, cleaning and removal.
 */
#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/tokens.h"

#include <gtest/gtest.h>

PXR_NAMESPACE_USING_DIRECTIVE

// The bit values are shared with render delegates built elsewhere, so they
// are fixed numbers, not just distinct ones.
static_assert(HdChangeTracker::Varying == 0x2);
static_assert(HdChangeTracker::DirtyPoints == 0x20);
static_assert(HdChangeTracker::DirtyTransform == 0x200);
static_assert(HdChangeTracker::DirtyVisibility == 0x400);
static_assert(HdChangeTracker::DirtyInstancer == 0x10000);
static_assert(HdChangeTracker::DirtyVolumeField == 0x400000);
// Bits 0 to 22, which takes in DirtyVolumeField, the highest scene bit checked here. NewRepr is
// the next bit up and custom bits start one above that, so the ranges do not overlap.
static_assert(HdChangeTracker::AllSceneDirtyBits == 0x7fffff);
static_assert(HdChangeTracker::NewRepr == 0x800000);
static_assert(HdChangeTracker::CustomBitsBegin == 0x1000000);
// Every bit except 0x2, which is Varying.
static_assert(HdChangeTracker::AllDirty == 0xfffffffd);

TEST(HdChangeTracker, PrimvarDirtinessFollowsTheBitOfItsName) {
    struct Case {
        const char* name;
        HdDirtyBits bits;
        bool dirty;
    };
    // Velocities and accelerations go with DirtyPoints, while normals and widths have bits of
    // their own. Names without a bit, such as displayColor, fall to DirtyPrimvar.
    const Case cases[] = {
        {"points", HdChangeTracker::DirtyPoints, true},       {"points", HdChangeTracker::DirtyPrimvar, false},
        {"velocities", HdChangeTracker::DirtyPoints, true},   {"velocities", HdChangeTracker::DirtyPrimvar, false},
        {"accelerations", HdChangeTracker::DirtyPoints, true}, {"normals", HdChangeTracker::DirtyNormals, true},
        {"normals", HdChangeTracker::DirtyPoints, false},     {"widths", HdChangeTracker::DirtyWidths, true},
        {"widths", HdChangeTracker::DirtyPrimvar, false},     {"displayColor", HdChangeTracker::DirtyPrimvar, true},
        {"displayColor", HdChangeTracker::DirtyPoints, false}, {"st", HdChangeTracker::DirtyNormals, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HdChangeTracker::IsPrimvarDirty(c.bits, SdfPath("/a"), TfToken(c.name)), c.dirty)
            << c.name << " with bits " << c.bits;
}

TEST(HdChangeTracker, MarkingOrsBitsAndCleaningKeepsWhatIsLeft) {
    HdChangeTracker tracker;
    const SdfPath id("/mesh");
    tracker.RprimInserted(id, HdChangeTracker::Clean);
    tracker.MarkRprimDirty(id, HdChangeTracker::DirtyPoints);
    tracker.MarkRprimDirty(id, HdChangeTracker::DirtyTransform);
    EXPECT_EQ(tracker.GetRprimDirtyBits(id), HdChangeTracker::DirtyPoints | HdChangeTracker::DirtyTransform);
    // The second argument is the set of bits to keep, not to clear: DirtyPoints goes although it
    // is not named.
    tracker.MarkRprimClean(id, HdChangeTracker::DirtyTransform);
    EXPECT_EQ(tracker.GetRprimDirtyBits(id), HdChangeTracker::DirtyTransform);
    tracker.RprimRemoved(id);
    // A removed path answers Clean.
    EXPECT_EQ(tracker.GetRprimDirtyBits(id), HdChangeTracker::Clean);
}
