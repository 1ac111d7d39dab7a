#include "win32/ole.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A file list block written byte by byte, so its header and names can be
// anything a sender puts there.
HDROP rawBlock(const DROPFILES& header, const std::wstring& names) {
  HDROP drop = GlobalAlloc(GMEM_MOVEABLE, sizeof header + names.size() * sizeof(WCHAR));
  auto* bytes = static_cast<BYTE*>(GlobalLock(drop));
  std::memcpy(bytes, &header, sizeof header);
  std::memcpy(bytes + sizeof header, names.data(), names.size() * sizeof(WCHAR));
  GlobalUnlock(drop);
  return drop;
}

std::wstring fileOf(HDROP drop, UINT index, UINT size = 260) {
  std::vector<WCHAR> buffer(size + 1, L'#');
  const UINT length = DragQueryFileW(drop, index, buffer.data(), size);
  return std::wstring(buffer.data(), length);
}

TEST(OleFileDrop, TheShellsListGivesItsFilesInOrder) {
  HDROP drop = makeFileDropBlock({L"/scenes/a.klscene", L"/meshes/b.obj"});
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
  EXPECT_EQ(fileOf(drop, 0), L"/scenes/a.klscene");
  EXPECT_EQ(fileOf(drop, 1), L"/meshes/b.obj");
  EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), 13u);
  EXPECT_EQ(DragQueryFileW(drop, 2, nullptr, 0), 0u);
  // A short buffer takes what fits, with its zero.
  EXPECT_EQ(fileOf(drop, 0, 5), L"/sce");
  GlobalFree(drop);
}

// Lists from other programs are read only within their block.
TEST(OleFileDrop, ListsThatLeaveTheirBlockGiveNoFilesPastIt) {
  DROPFILES wide{};
  wide.pFiles = sizeof(DROPFILES);
  wide.fWide = TRUE;
  DROPFILES past = wide;
  past.pFiles = 4096;
  DROPFILES narrow = wide;
  narrow.fWide = FALSE;
  struct Case {
    const char* what;
    DROPFILES header;
    std::wstring names;
    UINT count;
  };
  const Case cases[] = {
      {"a name without its zero", wide, L"/a.obj", 0},
      {"the second name without its zero", wide, std::wstring(L"/a.obj\0/b.obj", 13), 1},
      {"names past the block", past, std::wstring(L"/a.obj\0\0", 8), 0},
      {"names inside the header", [] {
         DROPFILES inside{};
         inside.pFiles = 2;
         inside.fWide = TRUE;
         return inside;
       }(), std::wstring(L"/a.obj\0\0", 8), 0},
      {"narrow names", narrow, std::wstring(L"/a.obj\0\0", 8), 0},
  };
  for (const Case& c : cases) {
    HDROP drop = rawBlock(c.header, c.names);
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), c.count) << c.what;
    GlobalFree(drop);
  }
  EXPECT_EQ(DragQueryFileW(nullptr, 0xFFFFFFFFu, nullptr, 0), 0u);
}

class CountingTarget final : public IDropTarget {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT DragLeave() override { return S_OK; }
  HRESULT Drop(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  ULONG references = 1;
};

TEST(OleRegistration, AWindowHasOneTargetHeldUntilRevoked) {
  CountingTarget first, second;
  const auto window = reinterpret_cast<HWND>(0x5150);
  EXPECT_EQ(registeredDropTarget(window), nullptr);
  ASSERT_EQ(RegisterDragDrop(window, &first), S_OK);
  EXPECT_EQ(first.references, 2u);
  EXPECT_EQ(RegisterDragDrop(window, &second), DRAGDROP_E_ALREADYREGISTERED);
  EXPECT_EQ(second.references, 1u);
  EXPECT_EQ(registeredDropTarget(window), &first);
  EXPECT_EQ(RevokeDragDrop(window), S_OK);
  EXPECT_EQ(first.references, 1u);
  EXPECT_EQ(registeredDropTarget(window), nullptr);
  EXPECT_EQ(RevokeDragDrop(window), DRAGDROP_E_NOTREGISTERED);
  EXPECT_EQ(RegisterDragDrop(nullptr, &first), E_INVALIDARG);
}

}  // namespace
