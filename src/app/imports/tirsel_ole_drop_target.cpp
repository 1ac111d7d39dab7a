#include "app/imports/tirsel_ole_drop_target.h"

#include <QString>
#include <QWidget>

#include <algorithm>
#include <array>

#include "app/imports/tirsel_drop_target.h"

namespace {

// The longest file name taken from a file list, in wide characters.
constexpr UINT kFileNameCharacters = 8192;

FORMATETC globalFormat(CLIPFORMAT format) { return {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// The drag's plain text, read only within its block: up to its first zero,
// or the whole block when it holds none.
QString dragText(IDataObject& data) {
  FORMATETC format = globalFormat(CF_TEXT);
  STGMEDIUM medium{};
  if (FAILED(data.GetData(&format, &medium))) return {};
  QString text;
  if (medium.tymed == TYMED_HGLOBAL) {
    if (const auto* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal))) {
      const char* end = std::find(bytes, bytes + GlobalSize(medium.hGlobal), '\0');
      text = QString::fromLocal8Bit(bytes, end - bytes);
      GlobalUnlock(medium.hGlobal);
    }
  }
  ReleaseStgMedium(&medium);
  return text;
}

// The first file of the drag's file list; empty without one.
QString dragFile(IDataObject& data) {
  FORMATETC format = globalFormat(CF_HDROP);
  STGMEDIUM medium{};
  if (FAILED(data.GetData(&format, &medium))) return {};
  QString file;
  if (medium.tymed == TYMED_HGLOBAL) {
    std::array<WCHAR, kFileNameCharacters> name{};
    const UINT length = DragQueryFileW(medium.hGlobal, 0, name.data(), kFileNameCharacters);
    file = QString::fromWCharArray(name.data(), static_cast<int>(length));
  }
  ReleaseStgMedium(&medium);
  return file;
}

}  // namespace

TirselOleDropTarget::TirselOleDropTarget(TirselDropTarget& decider_, QWidget& window_)
    : decider(decider_), window(window_), windowHandle(reinterpret_cast<HWND>(window_.winId())) {
  OleInitialize(nullptr);
  RegisterDragDrop(windowHandle, this);
}

TirselOleDropTarget::~TirselOleDropTarget() { RevokeDragDrop(windowHandle); }

HRESULT TirselOleDropTarget::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IDropTarget::iid || iid == IUnknown::iid) {
    AddRef();
    *out = static_cast<IDropTarget*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG TirselOleDropTarget::AddRef() { return ++refCount; }

ULONG TirselOleDropTarget::Release() { return --refCount; }

Qt::KeyboardModifiers TirselOleDropTarget::modifiers(DWORD keyState) {
  Qt::KeyboardModifiers keys;
  if (keyState & MK_SHIFT) keys |= Qt::ShiftModifier;
  if (keyState & MK_CONTROL) keys |= Qt::ControlModifier;
  if (keyState & MK_ALT) keys |= Qt::AltModifier;
  return keys;
}

QPoint TirselOleDropTarget::windowPoint(POINTL point) const {
  const qreal ratio = window.devicePixelRatioF();
  return window.mapFromGlobal(QPoint(static_cast<int>(point.x / ratio), static_cast<int>(point.y / ratio)));
}

HRESULT TirselOleDropTarget::DragEnter(IDataObject* data, DWORD /*keyState*/, POINTL /*point*/, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  TirselDropTarget::DragContents contents;
  if (data) contents = {dragText(*data), dragFile(*data)};
  *effect = static_cast<DWORD>(decider.enter(contents));
  return S_OK;
}

HRESULT TirselOleDropTarget::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  *effect = static_cast<DWORD>(decider.over(windowPoint(point), modifiers(keyState)));
  return S_OK;
}

HRESULT TirselOleDropTarget::DragLeave() {
  decider.leave();
  return S_OK;
}

HRESULT TirselOleDropTarget::Drop(IDataObject* /*data*/, DWORD keyState, POINTL /*point*/, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  *effect = static_cast<DWORD>(decider.drop(modifiers(keyState)));
  return S_OK;
}
