#include "kelo/ui_guides.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kelo {
namespace {

using namespace KUtils;

struct KeyKind {
  const char* key;
  int kind;
};

constexpr KeyKind kKeys[] = {
    {"displayName", kGuideDisplayName},   {"enable", kGuideEnable},
    {"hide", kGuideHide},                 {"minValue", kGuideMinValue},
    {"maxValue", kGuideMaxValue},         {"softMinValue", kGuideSoftMinValue},
    {"softMaxValue", kGuideSoftMaxValue}, {"fileAsset", kGuideFileAsset},
    {"fileAssetNames", kGuideFileAssetNames}, {"fileAssetOp", kGuideFileAssetOp},
    {"spinStep", kGuideSpinStep},         {"defaultValue", kGuideDefaultValue},
    {"enum", kGuideEnum},                 {"string_enum", kGuideStringEnum},
    {"startRollout", kGuideStartRollout}, {"startTab", kGuideStartTab},
    {"tier", kGuideTier},                 {"attributes", kGuideAttributes},
    {"quantityType", kGuideQuantityType}, {"units", kGuideUnits},
    {"overridenBy", kGuideOverridenBy},   {"overrides", kGuideOverrides},
    {"gpuSupport", kGuideGpuSupport},
};

int kindOf(std::string_view key) {
  for (const KeyKind& k : kKeys) {
    if (key == k.key) return k.kind;
  }
  return kGuideUnknown;
}

bool isKeyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class UIGuides final : public KeloUIGuides {
 public:
  int parse(const char* text) override {
    guides_.clear();
    extensions_.clear();
    fileAssetOp_ = kFileAssetLoad;
    if (text) scan(text);
    return getNumGuides();
  }
  int getNumGuides() const override { return static_cast<int>(guides_.size()); }
  int getGuideKind(int index) const override { return valid(index) ? guides_[index].kind : kGuideUnknown; }
  const char* getGuideKey(int index) const override { return valid(index) ? guides_[index].key.c_str() : nullptr; }
  const char* getGuideValue(int index) const override {
    return valid(index) ? guides_[index].value.c_str() : nullptr;
  }
  const char* findGuide(int kind) const override {
    for (const Guide& g : guides_) {
      if (g.kind == kind) return g.value.c_str();
    }
    return nullptr;
  }
  int getFileAssetCount() const override { return static_cast<int>(extensions_.size()); }
  const char* getFileAssetExtension(int index) const override {
    return index >= 0 && index < getFileAssetCount() ? extensions_[index].c_str() : nullptr;
  }
  int getFileAssetOp() const override { return fileAssetOp_; }

 private:
  struct Guide {
    int kind;
    std::string key;
    std::string value;
  };

  bool valid(int index) const { return index >= 0 && index < getNumGuides(); }

  // Reads entries one after the other. Anything that cannot start a key
  // (separators, stray parentheses, closing punctuation) is skipped; a key not
  // followed by "=(" or a value without its closing parenthesis is dropped.
  void scan(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
      if (!isKeyChar(s[i])) {
        ++i;
        continue;
      }
      const size_t keyStart = i;
      while (i < s.size() && isKeyChar(s[i])) ++i;
      const std::string_view key = s.substr(keyStart, i - keyStart);
      size_t j = i;
      while (j < s.size() && isBlank(s[j])) ++j;
      if (j >= s.size() || s[j] != '=') continue;
      ++j;
      while (j < s.size() && isBlank(s[j])) ++j;
      if (j >= s.size() || s[j] != '(') {
        i = j;
        continue;
      }
      const size_t valueStart = ++j;
      int depth = 1;
      while (j < s.size() && depth > 0) {
        if (s[j] == '(') ++depth;
        if (s[j] == ')') --depth;
        ++j;
      }
      if (depth != 0) return;  // unterminated: nothing well-formed follows
      add(key, s.substr(valueStart, j - 1 - valueStart));
      i = j;
    }
  }

  void add(std::string_view key, std::string_view value) {
    const int kind = kindOf(key);
    guides_.push_back(Guide{kind, std::string(key), std::string(value)});
    if (kind == kGuideFileAsset && extensions_.empty()) {
      size_t start = 0;
      while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view ext = value.substr(start, end - start);
        while (!ext.empty() && isBlank(ext.front())) ext.remove_prefix(1);
        while (!ext.empty() && isBlank(ext.back())) ext.remove_suffix(1);
        if (!ext.empty()) extensions_.emplace_back(ext);
        start = end + 1;
      }
    } else if (kind == kGuideFileAssetOp) {
      if (value == "save") {
        fileAssetOp_ = kFileAssetSave;
      } else if (value == "bothLoadAndSave") {
        fileAssetOp_ = kFileAssetBothLoadAndSave;
      } else {
        fileAssetOp_ = kFileAssetLoad;
      }
    }
  }

  std::vector<Guide> guides_;
  std::vector<std::string> extensions_;
  int fileAssetOp_ = kFileAssetLoad;
};

}  // namespace

KUtils::KeloUIGuides* newDefaultKeloUIGuides(void* reserved) { return reserved ? nullptr : new UIGuides; }

void deleteDefaultKeloUIGuides(KUtils::KeloUIGuides* guides) { delete guides; }

}  // namespace kelo
