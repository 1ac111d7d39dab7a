#include "win32/ole.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

// A global block is a heap record of its bytes; the handle is its address.
struct HGLOBAL__ {
  std::vector<BYTE> bytes;
};

HGLOBAL GlobalAlloc(UINT /*flags*/, SIZE_T bytes) {
  // Blocks always start zeroed, as GMEM_ZEROINIT asks.
  return new HGLOBAL__{std::vector<BYTE>(bytes)};
}

void* GlobalLock(HGLOBAL block) { return block ? block->bytes.data() : nullptr; }

BOOL GlobalUnlock(HGLOBAL block) { return block ? TRUE : FALSE; }

SIZE_T GlobalSize(HGLOBAL block) { return block ? block->bytes.size() : 0; }

HGLOBAL GlobalFree(HGLOBAL block) {
  delete block;
  return nullptr;
}

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL) {
    GlobalFree(medium->hGlobal);
  }
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}

namespace {

// The names of a CF_HDROP block in order; wide names only (the shell's
// own form), every name ended inside the block.
std::vector<std::wstring> dropFileNames(HDROP drop) {
  std::vector<std::wstring> names;
  const SIZE_T size = GlobalSize(drop);
  if (size < sizeof(DROPFILES)) return names;
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(drop));
  DROPFILES header;
  std::memcpy(&header, bytes, sizeof header);
  if (!header.fWide || header.pFiles < sizeof(DROPFILES) || header.pFiles > size) return names;
  const SIZE_T count = (size - header.pFiles) / sizeof(WCHAR);
  std::wstring name;
  for (SIZE_T i = 0; i < count; ++i) {
    WCHAR c;
    std::memcpy(&c, bytes + header.pFiles + i * sizeof(WCHAR), sizeof c);
    if (c != 0) {
      name.push_back(c);
      continue;
    }
    if (name.empty()) break;
    names.push_back(std::move(name));
    name.clear();
  }
  return names;
}

struct DropRegistry {
  std::mutex lock;
  std::map<HWND, IDropTarget*> targets;
};

// The system's table of registered windows.
DropRegistry& registry() {
  static DropRegistry table;
  return table;
}

}  // namespace

UINT DragQueryFileW(HDROP drop, UINT index, WCHAR* buffer, UINT size) {
  const std::vector<std::wstring> names = dropFileNames(drop);
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(names.size());
  if (index >= names.size()) return 0;
  const std::wstring& name = names[index];
  if (!buffer) return static_cast<UINT>(name.size());
  if (size == 0) return 0;
  const size_t copied = std::min<size_t>(name.size(), size - 1);
  std::memcpy(buffer, name.data(), copied * sizeof(WCHAR));
  buffer[copied] = 0;
  return static_cast<UINT>(copied);
}

HDROP makeFileDropBlock(const std::vector<std::wstring>& files) {
  SIZE_T characters = 1;
  for (const std::wstring& file : files) characters += file.size() + 1;
  HDROP drop = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + characters * sizeof(WCHAR));
  auto* bytes = static_cast<BYTE*>(GlobalLock(drop));
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::memcpy(bytes, &header, sizeof header);
  SIZE_T at = sizeof(DROPFILES);
  for (const std::wstring& file : files) {
    std::memcpy(bytes + at, file.data(), file.size() * sizeof(WCHAR));
    at += (file.size() + 1) * sizeof(WCHAR);
  }
  GlobalUnlock(drop);
  return drop;
}

HRESULT OleInitialize(void* /*reserved*/) { return S_OK; }

HRESULT RegisterDragDrop(HWND window, IDropTarget* target) {
  if (!window || !target) return E_INVALIDARG;
  DropRegistry& table = registry();
  const std::lock_guard guard(table.lock);
  if (!table.targets.emplace(window, target).second) return DRAGDROP_E_ALREADYREGISTERED;
  target->AddRef();
  return S_OK;
}

HRESULT RevokeDragDrop(HWND window) {
  IDropTarget* target = nullptr;
  {
    DropRegistry& table = registry();
    const std::lock_guard guard(table.lock);
    const auto found = table.targets.find(window);
    if (found == table.targets.end()) return DRAGDROP_E_NOTREGISTERED;
    target = found->second;
    table.targets.erase(found);
  }
  target->Release();
  return S_OK;
}

IDropTarget* registeredDropTarget(HWND window) {
  DropRegistry& table = registry();
  const std::lock_guard guard(table.lock);
  const auto found = table.targets.find(window);
  return found == table.targets.end() ? nullptr : found->second;
}
