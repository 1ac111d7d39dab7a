#pragma once
// The OLE drag-and-drop interfaces a window's drop target is written
// against: data objects offering clipboard formats in global memory blocks,
// the shell's file lists, IDropTarget and the per-window registration the
// shell looks a target up by. Nothing on this platform sends OLE drags, so
// `registeredDropTarget` stands in for the shell: whoever drives a drag
// asks it for a window's target.

#include <string>
#include <vector>

#include "win32/unknown.h"

using CLIPFORMAT = UINT16;
inline constexpr CLIPFORMAT CF_TEXT = 1;
inline constexpr CLIPFORMAT CF_HDROP = 15;

inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD DVASPECT_CONTENT = 1;

inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;

// Key state bits of a drag.
inline constexpr DWORD MK_LBUTTON = 0x0001;
inline constexpr DWORD MK_RBUTTON = 0x0002;
inline constexpr DWORD MK_SHIFT = 0x0004;
inline constexpr DWORD MK_CONTROL = 0x0008;
inline constexpr DWORD MK_ALT = 0x0020;

inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD DROPEFFECT_LINK = 4;

inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064);
inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101);

struct POINT {
  LONG x;
  LONG y;
};
struct POINTL {
  LONG x;
  LONG y;
};

// A global memory block.
using HGLOBAL = struct HGLOBAL__*;
// A global block holding a DROPFILES record and its file names.
using HDROP = HGLOBAL;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's bytes; null for a null or freed block.
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
// The block's size in bytes; 0 for a null block.
SIZE_T GlobalSize(HGLOBAL block);
// Null on success.
HGLOBAL GlobalFree(HGLOBAL block);

struct FORMATETC {
  CLIPFORMAT cfFormat;
  void* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};

struct STGMEDIUM {
  DWORD tymed;
  HGLOBAL hGlobal;
  IUnknown* pUnkForRelease;
};

// Frees the medium's block, or releases its owner when it has one.
void ReleaseStgMedium(STGMEDIUM* medium);

// The header of a CF_HDROP block: the file names follow at `pFiles`, each
// ended by a zero, the list by a second zero.
struct DROPFILES {
  DWORD pFiles;
  POINT pt;
  BOOL fNC;
  BOOL fWide;
};

// File `index` of the list into `buffer` (`size` characters with its
// zero), answering the characters copied; index 0xFFFFFFFF answers the
// count of files, a null buffer the length the name needs. Names and
// lists are read only within the block.
UINT DragQueryFileW(HDROP drop, UINT index, WCHAR* buffer, UINT size);

// A CF_HDROP block of wide names, as the shell makes one.
HDROP makeFileDropBlock(const std::vector<std::wstring>& files);

class IDataObject : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID iid{0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

  // Fills `medium` with a block the caller releases.
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;

 protected:
  ~IDataObject() = default;
};

class IDropTarget : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID iid{0x00000122, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

  virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;

 protected:
  ~IDropTarget() = default;
};

HRESULT OleInitialize(void* reserved);
// Registers `target` (adding a reference) for drags over `window`.
HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
// Releases the window's target.
HRESULT RevokeDragDrop(HWND window);
// The target registered for `window`, as the shell finds it; null when none.
IDropTarget* registeredDropTarget(HWND window);
