#pragma once
// The channels of a multi-channel EXR the program saved, read back for a
// test's checks.

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include <QString>

#include <map>
#include <string>
#include <vector>

// The named channels of the EXR at `path`, each width x height floats row
// after row.
inline std::map<std::string, std::vector<float>> exrChannels(const QString& path, int& width, int& height) {
  Imf::InputFile file(path.toStdString().c_str());
  const Imath::Box2i window = file.header().dataWindow();
  width = window.max.x - window.min.x + 1;
  height = window.max.y - window.min.y + 1;
  std::map<std::string, std::vector<float>> channels;
  Imf::FrameBuffer buffer;
  for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) {
    std::vector<float>& values = channels[it.name()];
    values.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    char* origin = reinterpret_cast<char*>(values.data() - window.min.x - window.min.y * width);
    buffer.insert(it.name(), Imf::Slice(Imf::FLOAT, origin, sizeof(float), sizeof(float) * static_cast<size_t>(width)));
  }
  file.setFrameBuffer(buffer);
  file.readPixels(window.min.y, window.max.y);
  return channels;
}
