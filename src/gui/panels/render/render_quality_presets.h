#pragma once
// The render quality presets: named sets of renderer option values. The
// four fixed ones ("Low" to "Ultra") come from a file fetched from the
// configuration server and kept in the user's application data folder;
// "Custom" is the user's own, kept in a second file there. Choosing a
// preset loads its values into the renderer options; editing by hand an
// option the presets set makes the current preset "Custom". GUI thread
// only.

#include <QString>

#include <array>
#include <set>
#include <string>

namespace kldx {
class Property;
class PropertyList;
}  // namespace kldx

class RenderQualityPresets {
 public:
  static constexpr int kCustom = 4;
  static constexpr std::array<const char*, 5> kNames{"Low", "Medium", "High", "Ultra", "Custom"};
  // Seconds after which the fetched file is fetched again.
  static constexpr qint64 kRefreshAgeSeconds = 14400;
  static constexpr int kFetchTimeoutMs = 5000;
  // A presets file is a few kilobytes: a larger answer is cut off.
  static constexpr qint64 kMaxFetchBytes = 1 << 20;

  // The files live in `folder`; `server` is the configuration server's
  // address ("https://host[:port]", or "http://" to a loopback address);
  // empty fetches nothing. `shipped` is the presets file that comes with
  // the program, which the folder takes while it holds none.
  RenderQualityPresets(kldx::PropertyList& renderer, const QString& folder, const QString& server,
                       const QString& shipped = {});

  // The name of preset 0 to 4; empty for any other index.
  static QString name(int index);
  int current() const { return currentPreset; }

  // Fetches the presets file when it is missing or older than four hours
  // (waiting at most five seconds, the window repainting but taking no
  // input meanwhile), then adds the option keys of its "Low" preset to the
  // preset keys. A fetched file replaces the kept one only when it parses
  // and holds a "Low" object.
  void refresh();
  // Writes the preset options' current values as "Custom" while Custom is
  // current; otherwise only makes sure the custom file exists.
  void saveCustom();
  // Loads preset `index` into the renderer options and makes it current;
  // false (nothing done) for the current preset or an index outside 0 to
  // 4. A file that cannot be read logs one error and loads nothing, the
  // preset still becoming current.
  bool apply(int index);
  // An option of the renderer whose key a refresh found in "Low".
  bool isPresetOption(const kldx::Property& option) const;
  // A hand edit of `option`: true when it made Custom current.
  bool noteEdit(const kldx::Property& option);

  QString presetsFile() const { return folder + QStringLiteral("/render_quality_presets.json"); }
  QString customFile() const { return folder + QStringLiteral("/custom_quality_preset.json"); }
  // Where a refresh fetches from; empty when the address is empty or not
  // allowed.
  QString fetchUrl() const;

 private:
  void fetch();

  kldx::PropertyList& renderer;
  const QString folder;
  const QString server;
  const QString shipped;
  int currentPreset = kCustom;
  std::set<std::string> presetKeys;
};
