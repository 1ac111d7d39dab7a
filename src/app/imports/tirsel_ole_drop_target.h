#pragma once
// The OLE face of the main window's drop target. Windows hands drags from
// the shell to the IDropTarget registered on a window; this one reads the
// drag's plain text (CF_TEXT) and first file (CF_HDROP) and gives them,
// with the drag's position and keys, to the window's decider, as Qt's drag
// events do.

#include <QPoint>
#include <Qt>

#include "win32/ole.h"

class QWidget;
class TirselDropTarget;

class TirselOleDropTarget final : public IDropTarget {
 public:
  // Registers on `window`'s native handle (the viewport lies inside it, so
  // positions are the window's); the destructor revokes it.
  TirselOleDropTarget(TirselDropTarget& decider, QWidget& window);
  ~TirselOleDropTarget();
  TirselOleDropTarget(const TirselOleDropTarget&) = delete;
  TirselOleDropTarget& operator=(const TirselOleDropTarget&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // The count never deletes the object: its owner does.
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

  // The native window the target is registered on.
  HWND handle() const { return windowHandle; }
  // The Qt keys of an OLE key state.
  static Qt::KeyboardModifiers modifiers(DWORD keyState);

 private:
  // A screen point in device pixels, in the window's coordinates.
  QPoint windowPoint(POINTL point) const;

  TirselDropTarget& decider;
  QWidget& window;
  const HWND windowHandle;
  ULONG refCount = 1;
};
