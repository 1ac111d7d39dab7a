/*
 * Turns a parse into text that tests can compare or take apart. Most setters format their
 * arguments and pass the line to note(), which appends it under the mutex; parseTag() takes the
 * same mutex but fills a separate list of tag types. What the reader gets back is steered by plain
 * members such as answer and acceptImages, which are read without a lock and so have to be set
 * before the parse starts.
 */
#pragma once
// A reader receiver that writes every call down as one line of text, so a
// whole parse can be compared; channel data is written as its bytes in hex.
// Safe for the threaded reader's workers.

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "kutils/klimg/ri_file.h"

class RecordingReceiver : public RIFileCallback {
 public:
  int32_t parseTag(const klimg::TagHeader& h) override {
    std::lock_guard<std::mutex> guard(mutex);
    tagsSeen.push_back(h.type);
    return answer;
  }
  // std::to_string() prints a float with six decimals, so an aspect of 1.5 appears as "1.500000".
  bool setResolution(int32_t w, int32_t h, float aspect) override {
    return note("resolution " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(aspect));
  }
  bool setNumChannels(int32_t n) override { return note("channels " + std::to_string(n)); }
  bool setChannel(int32_t i, int32_t type, int32_t alias, const char* name, uint32_t flags) override {
    return note("channel " + std::to_string(i) + " " + std::to_string(type) + " " + std::to_string(alias) + " " + name +
                " " + std::to_string(flags));
  }
  bool setImageData(KUtils::MBVTable& data, int32_t count, int32_t index, int32_t x, int32_t y, int32_t w, int32_t h,
                    uint32_t flags, int32_t value) override {
    // Sized in bytes, not elements: 2 elements of 4 bytes make 8 bytes and 16 hex digits.
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * static_cast<size_t>(data.elementSize()));
    data.read(0, count, bytes.data());
    std::string hex;
    char digits[3];
    for (uint8_t b : bytes) {
      std::snprintf(digits, sizeof digits, "%02x", b);
      hex += digits;
    }
    // note() returns true, so acceptImages decides the answer, and a refused block is still
    // recorded because note() runs first.
    return note("image " + std::to_string(index) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(flags) + " " +
                std::to_string(value) + " " + hex) &&
           acceptImages;
  }
  bool setCameraInfo(const CameraInfo& c) override {
    // Element 5 stands in the line for the whole matrix; a difference in another element does not
    // show.
    return note("camera " + std::to_string(c.cameraTransform[5]) + " " + std::to_string(c.cameraProjection) + " " +
                std::to_string(c.cameraFNumber));
  }
  bool setKeloInfo(KeloInfoMap& info) override {
    std::vector<std::string> pairs;
    info.forEach([&](const char* k, const KUtils::CharString& v) { pairs.push_back(std::string(k) + "=" + (v.ptr() ? v.ptr() : "")); });
    // Sorted so that the line does not depend on the order in which the map is walked.
    std::sort(pairs.begin(), pairs.end());
    std::string line = "info";
    for (const std::string& p : pairs) line += " " + p;
    return note(line);
  }
  bool setRenderRegion(const RenderRegionInfo& r) override {
    return note("region " + std::to_string(r.mode) + " " + std::to_string(r.x) + " " + std::to_string(r.height));
  }
  bool setSceneInfo(SceneInfo& s) override {
    // The brackets keep an empty name visible; a null pointer gives the same "[]".
    return note("scene " + std::to_string(s.renderTime) + " " + std::to_string(s.value) + " [" +
                (s.sceneName.ptr() ? s.sceneName.ptr() : "") + "] [" + (s.projectPath.ptr() ? s.projectPath.ptr() : "") + "]");
  }
  // The size alone is recorded, so equal lines do not prove equal content.
  bool setKeloSettings(PStream& bytes) override { return note("settings " + std::to_string(bytes.GetSize())); }
  bool setColorCorrectionsKFB2(PStream& bytes) override { return note("kfb2 " + std::to_string(bytes.GetSize())); }
  bool setFrameNumber(int32_t f) override { return note("frame " + std::to_string(f)); }
  bool setEXRExtraAttr(KUtils::CharString& text) override { return note(std::string("extra ") + text.ptr()); }
  bool setStampText(const char* text) override { return note(std::string("stamp ") + text); }
  bool wantsUncorrectedColor() override { return uncorrected; }

  // The mutex is not recursive, so a caller must not hold it already.
  bool note(std::string line) {
    std::lock_guard<std::mutex> guard(mutex);
    lines.push_back(std::move(line));
    return true;
  }
  // Each run of channel-data lines sorted: the threaded reader delivers
  // the blocks between two other tags in any order.
  std::vector<std::string> canonical() const {
    // Copied without the lock, so the parse must have finished.
    std::vector<std::string> out = lines;
    auto isImage = [](const std::string& l) { return l.rfind("image", 0) == 0; };
    for (auto it = out.begin(); it != out.end();) {
      auto end = std::find_if_not(it, out.end(), isImage);
      std::sort(it, end);
      // end is already known not to be an image line, so it can be skipped. For "channels", "image
      // 1", "image 0", "frame", the first pass sorts an empty range and the second sorts the two
      // images and steps over "frame". At the end of the list there is nothing to step over.
      it = end == out.end() ? end : end + 1;
    }
    return out;
  }

  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<uint32_t> tagsSeen;
  int32_t answer = 1;
  bool uncorrected = false;
  bool acceptImages = true;
};
