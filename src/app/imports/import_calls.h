#pragma once
// The application's imports, appends and drags members: TirselApp takes them from here, and each
// hands the call to AppImports.

#include <memory>

#include "app/imports/app_imports.h"

class ImportCalls {
 public:
  FileImport& fileImport() { return area->files(); }
  bool confirmDiscardChanges() { return area->confirmDiscardChanges(); }
  SceneAppend& sceneAppends() { return area->appends(); }
  bool upAxisIsZ() const { return area->upAxisIsZ(); }
  void beginMaterialAssignDrag(kldx::Material* material) { area->beginMaterialAssignDrag(material); }

 protected:
  // The owner's AppImports, bound before it is made; called only once it is.
  explicit ImportCalls(const std::unique_ptr<AppImports>& owned) : area(owned) {}
  ~ImportCalls() = default;

 private:
  const std::unique_ptr<AppImports>& area;
};
