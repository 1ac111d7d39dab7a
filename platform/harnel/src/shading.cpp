/*
 * Counts start-ups and type registrations of the shading library so that nested users can pair
 * their calls. The first registration adds IMap to the entity class table, and the last matching
 * unregistration removes it. Surplus shutdown or unregister calls at zero have no effect.
 */
#include "harnel/shading.h"

namespace Harnel {

// Start-up, shutdown and registration run on one thread.
namespace {
int shadingStartups = 0;
int registrations = 0;
}  // namespace

void ShadingLib::startup() { ++shadingStartups; }

void ShadingLib::shutdown() {
  if (shadingStartups > 0) --shadingStartups;
}

bool ShadingLib::isStarted() { return shadingStartups > 0; }

void ShadingLib::registerDataTypes() {
  if (registrations++ != 0) return;
  Entity::registerAbstractClass({typeid(IMap), &typeid(IMap), [](const Entity& entity) {
                                   return dynamic_cast<const IMap*>(&entity) != nullptr;
                                 }});
}

void ShadingLib::unregisterDataTypes() {
  if (registrations == 0) return;
  if (--registrations == 0) Entity::unregisterAbstractClass(typeid(IMap));
}

bool ShadingLib::areDataTypesRegistered() { return Entity::isClassRegistered(typeid(IMap)); }

}  // namespace Harnel
