// Instancers of the previewed scene: their instance lists read per time,
// turned into a box over every instance and a table of instance records
// thinned to the preview's instance budget.
#include "usdprovider/preview/preview_nodes.h"
#include "usdprovider/preview/property_callbacks.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace KUtils::Klscene::Preview {

namespace {

// One instance of an instance list, its items decoded.
struct InstanceItems {
    int32_t index = 0;
    TraceTransform transform;
    CharString userAttributes;
    SharedArray<int32_t> intList;
    Object* material = nullptr;
    int32_t visibility = 1;
    Kelo::KUtils::ValueRefList items;
    int32_t firstObject = 0;
};

// The flag values whose items come first, in item order.
constexpr uint32_t kOrderedFlags[] = {2, 4, 8, 1024, 32, 64};
constexpr uint32_t kOrderedFlagMask = 2 | 4 | 8 | 1024 | 32 | 64;

// Reading outside the list yields a shared static empty value, so decode can walk a short list
// without checking each position, and the returned reference stays valid.
const KeloUsdValue& itemAt(const Kelo::KUtils::ValueRefList& items, int32_t at) {
    static const KeloUsdValue kMissing;
    return at >= 0 && at < items.count() ? items[at] : kMissing;
}

// Positions depend on the params, so a cursor walks the list. Without time instancing and with
// flags 8|32|1, item 3 holds the flags, 4 the user attributes and 5 the material; item 6 is
// skipped for flag 1. Visibility, if used, is item 7, and the placed objects start at 8.
InstanceItems decode(const KeloUsdValue& instance, const EnumInstancerParams& params) {
    InstanceItems out;
    out.items = instance.getList();
    out.index = itemAt(out.items, 0).getInt();
    out.transform = itemAt(out.items, 1).getTransform();
    int32_t at = params.useTimeInstancing ? 5 : 3;
    if (params.useAdditionalParams) {
        const auto flags = static_cast<uint32_t>(itemAt(out.items, at++).getInt());
        // The array order is the item order, which is not numeric: 1024 comes before 32 and 64.
        // The cursor advances for every set flag, even those whose item is not kept, or later
        // items would be misread.
        for (const uint32_t flag : kOrderedFlags) {
            if ((flags & flag) == 0) continue;
            const KeloUsdValue& item = itemAt(out.items, at++);
            if (flag == 8) out.userAttributes = item.getString();
            if (flag == 1024) out.intList = item.getIntList();
            if (flag == 32) out.material = item.getObject();
        }
        // Each set flag outside the ordered ones also takes up one item, which is stepped over
        // unread.
        at += std::popcount(flags & ~kOrderedFlagMask);
    }
    if (params.useVisibility) out.visibility = itemAt(out.items, at++).getInt();
    out.firstObject = at;
    return out;
}

// A null object leaves the params at their defaults; callers stop when no instances property was
// found.
EnumInstancerParams readParams(Object* object, double time) {
    EnumInstancerParams params(time);
    if (object) object->enumProperties(params);
    return params;
}

bool hasType(const char* type, const char* name) { return type && std::strcmp(type, name) == 0; }

}  // namespace

// With several key times, element 0 of each list is its own time, and the last list in key order
// not later than the requested time wins. Lists at 0, 1 and 2 asked for 1.5 give the one at 1. If
// none qualifies the result is empty. With at most one key, the value is read at 0 and the
// requested time is not used.
Kelo::KUtils::ValueRefList KlsceneInstancer::instanceList(Property& instances, double time) {
    const int keyTimes = instances.getNumKeyTimes();
    if (keyTimes > 1) {
        Kelo::KUtils::ValueRefList kept;
        for (int i = 0; i < keyTimes; ++i) {
            KeloUsdValue value;
            instances.getValue(value, instances.getKeyTime(i).time);
            if (value.kind() != KeloUsdValue::LIST) continue;
            Kelo::KUtils::ValueRefList list = value.getList();
            if (list.count() < 1) continue;
            const double listTime = list[0].getNumber();
            // The tolerance accepts a list whose stored time lies a rounding error above the
            // requested one.
            if (listTime < time || std::fabs(listTime - time) < 1e-6) kept = list;
        }
        return kept;
    }
    KeloUsdValue value;
    instances.getValue(value, 0.0);
    return value.getList();
}

// Returns n so that the table keeps every n-th instance. The step comes from the mesh instances of
// the whole scene, not from this instancer's count. With 1000 meshes and a budget of 300 it is
// 1000 / 300 = 3; the division rounds down, so the budget is approximate.
int KlsceneInstancer::instanceStep(int count, double time) const {
    const PreviewSettings& preview = settings();
    // A budget of zero or less sets no limit (a step from it would divide by zero).
    if (count <= 1 || preview.previewType != 2 || preview.instanceBudget <= 0) return 1;
    const int64_t meshes = sceneStatistics(scene(), time).meshInstances;
    if (preview.instanceBudget >= meshes) return 1;
    return std::max(static_cast<int>(meshes / preview.instanceBudget), 1);
}

// Follows wrapper materials to the base one and returns its id from the scene, looked up by name.
// Zero means no material: a null object, a type not starting with Mtl, or a name without an id.
// MtlMulti is not unwrapped but looked up itself.
uint64_t KlsceneInstancer::resolveMaterial(Object* object) const {
    constexpr int kMaxWrapperSteps = 4;
    int steps = 0;
    while (object) {
        const char* type = object->getType();
        const bool wrapper = hasType(type, "MtlWrapper");
        if (hasType(type, "MtlMulti")) break;
        if (wrapper || hasType(type, "MtlRenderStats") || hasType(type, "MtlMaterialID")) {
            // Up to four wrappers are followed and a fifth gives 0, which also ends longer
            // reference cycles; the check below catches a wrapper that names itself.
            if (steps == kMaxWrapperSteps) return 0;
            Object* base = nullptr;
            CbEnumProperty<Object*> read(wrapper ? "base_material" : "base_mtl", 0.0, base);
            object->enumProperties(read);
            if (base == object) return 0;
            object = base;
            ++steps;
            continue;
        }
        if (!type || std::strncmp(type, "Mtl", 3) != 0) return 0;
        break;
    }
    if (!object) return 0;
    const auto found = scene().materialIds.find(object->getName());
    return found == scene().materialIds.end() ? 0 : found.value();
}

namespace {

// Null covers a value that is not an object, an unnamed object, an unknown name and a node of
// another class; callers skip such items.
KlsceneObjectDataBase* geometryNamed(PreviewScene& scene, const KeloUsdValue& item) {
    Object* placed = item.kind() == KeloUsdValue::OBJECT ? item.getObject() : nullptr;
    if (!placed || !placed->getName()) return nullptr;
    const auto found = scene.geometryByName.find(placed->getName());
    if (found == scene.geometryByName.end()) return nullptr;
    return dynamic_cast<KlsceneObjectDataBase*>(found.value());
}

}  // namespace

// Counts placed geometry, not list entries: one instance placing two known nodes adds one to each.
// Hidden instances are left out as in computeInstances, but no thinning applies here.
void KlsceneInstancer::countInstances(NodeCounts& counts, double time) {
    const EnumInstancerParams params = readParams(object(), time);
    if (!params.instances) return;
    const Kelo::KUtils::ValueRefList list = instanceList(*params.instances, time);
    // Element 0 is the list's time, so instances start at 1.
    for (int32_t k = 1; k < list.count(); ++k) {
        const InstanceItems instance = decode(list[k], params);
        if (params.useVisibility && instance.visibility == 0) continue;
        for (int32_t at = instance.firstObject; at < instance.items.count(); ++at) {
            if (KlsceneObjectDataBase* node = geometryNamed(scene(), instance.items[at])) {
                ++counts.value(counts.insert(node, 0));
            }
        }
    }
}

void KlsceneInstancer::computeInstances(Box& box, InstanceTable& table, double time) {
    box = Box{};
    const EnumInstancerParams params = readParams(object(), time);
    if (!params.instances) return;
    const Kelo::KUtils::ValueRefList list = instanceList(*params.instances, time);
    const int32_t count = list.count() - 1;
    if (count < 1) return;
    const int step = instanceStep(count, time);
    const bool extras = settings().instanceExtras != 0;
    for (int32_t k = 1; k <= count; ++k) {
        InstanceItems instance = decode(list[k], params);
        // The flip must precede the loop below, because both the box and the records use this
        // transform.
        if (mirrorsAxis()) {
            Vector& third = instance.transform.m.c2;
            third = -third;
        }
        const uint64_t material = resolveMaterial(instance.material);
        if (params.useVisibility && instance.visibility == 0) continue;
        for (int32_t at = instance.firstObject; at < instance.items.count(); ++at) {
            KlsceneObjectDataBase* node = geometryNamed(scene(), instance.items[at]);
            if (!node) continue;
            // The box grows before the thinning test, so it spans every visible instance,
            // including those without a record.
            box.grow(node->getDataBounds(time).transformed(instance.transform));
            // k counts from 1, so a step of 3 over 10 instances records 3, 6 and 9. All objects of
            // one instance are kept or dropped together.
            if (k % step != 0) continue;
            InstanceRecord record;
            record.node = node;
            record.transform = instance.transform;
            record.materialId = material;
            record.index = instance.index;
            if (extras) {
                record.userAttributes = instance.userAttributes;
                record.intList = instance.intList;
            }
            table.append(std::move(record));
        }
    }
}

}  // namespace KUtils::Klscene::Preview
