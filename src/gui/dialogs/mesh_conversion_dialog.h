#pragma once
// The offer to convert a mesh or point-cache file of another tool into the
// renderer's mesh cache (.klmesh) before it is imported: the converter's
// options that fit the file's kind, its run beside a busy note, and which
// file the application imports afterwards.

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/widgets/windows/dark_dialog.h"
#include "gui/widgets/values/spin_box.h"

class QCheckBox;
class QComboBox;

// The kind bit of a file's extension (any letter case); 0 for none.
uint16_t meshInputKind(const QString& path);

// Where a conversion's cache goes and the scene it goes into.
struct MeshConversionTarget {
  // The cache's path without ".klmesh"; empty: beside the source.
  QString outputBase;
  // The scene is Z-up: a Y-up source is flipped by default.
  bool sceneZUp = true;
};

class TirselParseToKLmeshDialog : public TirselDarkDialog {
  Q_OBJECT
 public:
  enum Result : int { Converted = 0, ImportSource = 1, Cancelled = 2 };
  enum Kind : uint16_t { Ply = 0x2, Obj = 0x4, Bin = 0x8, Geo = 0x10, Bgeo = 0x20, Alembic = 0x40, Prt = 0x80 };

  // `converter`: the converter program; empty: "ply2klmesh" beside the
  // running program.
  TirselParseToKLmeshDialog(QWidget* parent, const std::string& inputPath, const QString& converter = {},
                            MeshConversionTarget target = {});

  // The converter's option arguments as the dialog's controls stand.
  QStringList optionArguments() const;
  // Converts unless the expected output exists; sets `outputPath`. False
  // when the user cancelled the conversion.
  bool convert();

  QString outputPath;
  int result = Cancelled;
  // How long a conversion may run before it is stopped: a source that holds
  // the converter (a pipe, a file past what memory holds) ends with a reason.
  int timeLimitMs = 30 * 60 * 1000;
  const uint16_t inputKind;
  const QString cacheBase;

  QCheckBox* smoothNormals = nullptr;
  TirselDoubleSpinBox* smoothAngle = nullptr;
  QCheckBox* flipNormals = nullptr;
  QCheckBox* flipYZ = nullptr;
  QCheckBox* frameBox = nullptr;
  TirselIntSpinBox* frame = nullptr;
  QCheckBox* oneFramePerFile = nullptr;
  QComboBox* alembicMode = nullptr;
  QCheckBox* subdivide = nullptr;
  TirselIntSpinBox* subdivisionLevel = nullptr;
  QCheckBox* subdivideUVs = nullptr;
  QCheckBox* geometryBorders = nullptr;
  QComboBox* mapBorders = nullptr;

 private:
  struct Option {
    QString switchText;
    QWidget* widget;
    uint16_t mask;
  };
  bool applies(const Option& option) const { return (option.mask & inputKind) != 0; }
  // Appends the option's switch and value when it applies.
  void append(QStringList& arguments, const Option& option) const;
  enum class ConverterEnd { Finished, Failed, Cancelled };
  // Runs the converter; Failed when it could not start, crashed, failed or
  // ran past the time limit, each said in a message box.
  ConverterEnd runConverter(const QStringList& arguments);
  // Writes the source's absolute path into "<cache>.source", where the
  // render core looks for the file whose materials and textures the cache
  // draws with, wherever the cache lies.
  void recordSource(const QString& cache) const;

  const QString inputPath;
  const QString converterPath;
  std::vector<Option> options;
};
