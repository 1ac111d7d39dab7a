#pragma once
// The application's asset library members: TirselApp takes them from here, and each
// hands the call to AppAssetLibrary.

#include <memory>

#include "app/imports/app_asset_library.h"

class AssetLibraryCalls {
 public:
  // The asset library: see AppAssetLibrary (imports/app_asset_library.h).
  AmbrelImport& assetImports() { return area->imports(); }
  void startAssetLibrary(const AmbrelClientOptions& options) { area->start(options); }
  AssetLibraryService* assetLibrary() { return area->service(); }

 protected:
  // The owner's AppAssetLibrary, bound before it is made; called only once it is.
  explicit AssetLibraryCalls(const std::unique_ptr<AppAssetLibrary>& owned) : area(owned) {}
  ~AssetLibraryCalls() = default;

 private:
  const std::unique_ptr<AppAssetLibrary>& area;
};
