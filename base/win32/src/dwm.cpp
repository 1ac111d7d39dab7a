#include "win32/dwm.h"

HRESULT DwmSetWindowAttribute(HWND /*window*/, DWORD /*attribute*/, const void* /*value*/, DWORD /*size*/) {
  return E_FAIL;
}
