/*
 * Turns the adapter table into the text of the device list, and fills that table by enumerating
 * through a DXGI factory. A row's position in the table is the number printed for it, so the text
 * holds for a table in enumeration order. When no factory can be made, the table stays empty and
 * the text is the heading alone.
 */
#include "app/startup/device_list.h"

#include <cstring>

#include "kldx/d3d/com/d3d_report.h"

QByteArray deviceListText(const AppRenderer::DeviceInfoTable& devices) {
  QByteArray text = "Devices detected on the system:\n";
  for (int32_t i = 0; i < devices.count(); ++i) {
    const AppRenderer::DeviceInfo& device = devices[i];
    const char* name = device.name.ptr() ? device.name.ptr() : "";
    // Reserved adapters still use up their index, so the numbers after them stay right.
    if (std::strcmp(name, "Microsoft Basic Render Driver") == 0) {
      text += QByteArray(" [#") + QByteArray::number(i) + "] <system reserved>\n";
      continue;
    }
    text += QByteArray(" [#") + QByteArray::number(i) + "] " +
            QByteArray::number(device.nodeCount == 0 ? 1u : device.nodeCount) + "x \"" + name + "\" " +
            QByteArray::number(static_cast<double>(device.memoryGB), 'f', 2) + " GB, " +
            (device.compatible ? "compatible" : "INCOMPATIBLE") + "\n";
  }
  return text;
}

AppRenderer::DeviceInfoTable systemDevices() {
  AppRenderer::DeviceInfoTable infos;
  ComPtr<IDXGIFactory4> factory;
  if (const HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(factory.put())); FAILED(hr)) {
    kldx::reportD3DError(hr, "AppRenderer::getDeviceList", 1462);
    return infos;
  }
  AppRenderer::DeviceTable devices;
  bool hdrDisplayFound = false;
  AppRenderer::enumerateDevices(true, factory, devices, KUtils::Table<int>(), infos, hdrDisplayFound);
  return infos;
}
