/*
 * Offers the converter options that fit the input's extension, runs the converter program on
 * request and leaves the outcome in `result` and `outputPath`. The extension becomes a kind bit,
 * and the `options` table pairs each control with the kinds it serves; the layout and the command
 * line both pick from that table by index. The convert button calls convert(), which reuses an
 * up-to-date cache or has runConverter() make a new one. This all happens inside the click
 * handler, so the dialog closes only after the converter has ended.
 */
#include "gui/dialogs/mesh_conversion_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui/dialogs/message_box.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/windows/work_in_progress_popup.h"
#include "kldx/render_log.h"

namespace {

// Bounds both the wait for the converter to start and the wait for it to be gone after a kill.
constexpr int kStartWaitMs = 30000;
// One turn of the wait loop: a click on Cancel or a passed limit is noticed after about this long.
constexpr int kWaitStepMs = 100;

QGridLayout* groupGrid(QGroupBox* group) {
  auto* grid = new TirselGroupBoxLayout(group);
  grid->setContentsMargins(10, 35, 10, 10);
  return grid;
}

// The base of the output: the path up to its last dot.
QString outputBase(const QString& path) {
  // Only the last extension goes: "smoke.0010.ply" gives "smoke.0010". A path without a dot is its
  // own base.
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? path : path.left(dot);
}

// The lowest-numbered file "<base>.<digits>.klmesh" beside the base: the
// first frame of a sequence the converter wrote one file per frame; empty
// for none.
QString firstFrameFile(const QString& base) {
  const QFileInfo info(base);
  const QString prefix = info.fileName() + QLatin1Char('.');
  const QString suffix = QStringLiteral(".klmesh");
  QString first;
  qulonglong lowest = 0;
  for (const QString& name : info.dir().entryList({QStringLiteral("*.klmesh")}, QDir::Files)) {
    // For the base "smoke" the prefix has 6 characters and the suffix 7, so "smoke.0012.klmesh"
    // (17) leaves 17 - 6 - 7 = 4 digits. "smoke.klmesh" (12) passes the prefix test too, as one
    // dot serves both parts; the size test drops it before the length below would turn negative.
    if (!name.startsWith(prefix) || name.size() <= prefix.size() + suffix.size()) continue;
    const QString digits = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); })) continue;
    // Stays false when the digits make a number too large for 64 bits; such a file is passed over.
    bool number = false;
    const qulonglong frame = digits.toULongLong(&number);
    // Numbers are compared, not names: frame 9 comes before frame 10, though "10" sorts before "9"
    // as text. While `first` is empty `lowest` holds no frame yet, so the first hit is taken
    // whatever its number.
    if (number && (first.isEmpty() || frame < lowest)) {
      first = name;
      lowest = frame;
    }
  }
  return first.isEmpty() ? QString() : info.dir().filePath(first);
}

void conversionFailed(QWidget* parent, const QString& text) {
  TirselMessageBox::critical(parent, TirselParseToKLmeshDialog::tr("Conversion failed!"), text, QMessageBox::Ok);
}

}  // namespace

// Only the part after the last dot counts, so "smoke.0010.ABC" is Alembic. With 0 no option
// applies, and the dialog shows its text and buttons alone.
uint16_t meshInputKind(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("ply")) return TirselParseToKLmeshDialog::Ply;
  if (suffix == QLatin1String("obj")) return TirselParseToKLmeshDialog::Obj;
  if (suffix == QLatin1String("bin")) return TirselParseToKLmeshDialog::Bin;
  if (suffix == QLatin1String("geo") || suffix == QLatin1String("hclassic")) return TirselParseToKLmeshDialog::Geo;
  if (suffix == QLatin1String("bgeo") || suffix == QLatin1String("bhclassic")) return TirselParseToKLmeshDialog::Bgeo;
  if (suffix == QLatin1String("abc")) return TirselParseToKLmeshDialog::Alembic;
  if (suffix == QLatin1String("prt")) return TirselParseToKLmeshDialog::Prt;
  return 0;
}

// `inputKind` and `cacheBase` are declared before `inputPath` and so are initialised first. They
// must be computed from the parameter `inputPath_`, because the member does not exist yet at that
// point.
TirselParseToKLmeshDialog::TirselParseToKLmeshDialog(QWidget* parent, const std::string& inputPath_,
                                                     const QString& converter, MeshConversionTarget target)
    : TirselDarkDialog(parent),
      inputKind(meshInputKind(QString::fromStdString(inputPath_))),
      cacheBase(target.outputBase.isEmpty() ? outputBase(QString::fromStdString(inputPath_)) : target.outputBase),
      inputPath(QString::fromStdString(inputPath_)),
      converterPath(converter.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/ply2klmesh")
                                        : converter) {
  // The name after the last separator of either kind.
  const QString fileName = inputPath.mid(std::max(inputPath.lastIndexOf(QLatin1Char('\\')),
                                                  inputPath.lastIndexOf(QLatin1Char('/'))) +
                                         1);
  // For a bare file name both searches give -1, so the name starts at -1 + 1 = 0 and is kept
  // whole.
  setWindowTitle(tr("Convert %1 to .klmesh?").arg(fileName));

  smoothNormals = new QCheckBox(QStringLiteral("Smooth Normals"));
  smoothAngle = new TirselDoubleSpinBox;
  smoothAngle->setRange(0.0, 360.0);
  smoothAngle->setSuffix(QStringLiteral(" \u00b0"));
  flipNormals = new QCheckBox(QStringLiteral("Flip Normals"));
  flipYZ = new QCheckBox(QStringLiteral("Flip Up Axis Y<->Z"));
  frameBox = new QCheckBox(QStringLiteral("Frame"));
  frame = new TirselIntSpinBox;
  frame->setRange(0, 2147483647);
  oneFramePerFile = new QCheckBox(QStringLiteral("One frame per file"));
  alembicMode = new QComboBox;
  alembicMode->addItems({QStringLiteral("Maya"), QStringLiteral("Houdini")});
  subdivide = new QCheckBox(QStringLiteral("Subdivide"));
  subdivisionLevel = new TirselIntSpinBox;
  subdivisionLevel->setRange(0, 10000);
  subdivideUVs = new QCheckBox(QStringLiteral("Subdivide UVs"));
  geometryBorders = new QCheckBox(QStringLiteral("Geometry borders"));
  mapBorders = new QComboBox;
  mapBorders->addItems({tr("None"), tr("Internal"), tr("All")});

  const uint16_t geo = Geo;
  // An entry's position is its identity: the layout below and optionArguments() use the indices 0
  // to 12, so an insertion in the middle shifts every later use. An option applies when its mask
  // shares a bit with the input kind: Obj | Geo is 0x14, which matches Obj (0x4) but not Ply
  // (0x2). The frame check box has no switch and is listed for the layout. No mask holds the Bgeo
  // or Prt bit, so those kinds get no options.
  options = {
      {QStringLiteral("-smoothNormals"), smoothNormals, uint16_t(Obj | geo)},
      {QStringLiteral("-smoothAngle"), smoothAngle, uint16_t(Obj | geo)},
      {QStringLiteral("-flipNormals"), flipNormals, uint16_t(Obj | Bin | geo | Alembic)},
      {QStringLiteral("-flipYZ"), flipYZ, uint16_t(Ply | Obj | Bin | geo)},
      {QString(), frameBox, Alembic},
      {QStringLiteral("-frame"), frame, Alembic},
      {QStringLiteral("-oneFramePerFile"), oneFramePerFile, Alembic},
      {QStringLiteral("-alembicMode"), alembicMode, Alembic},
      {QStringLiteral("-subdivideAllMeshes"), subdivide, Alembic},
      {QStringLiteral("-subdivisionLevel"), subdivisionLevel, Alembic},
      {QStringLiteral("-subdivideUVs"), subdivideUVs, Alembic},
      {QStringLiteral("-preserveGeomBorders"), geometryBorders, Alembic},
      {QStringLiteral("-preserveMapBordersMode"), mapBorders, Alembic},
  };
  // The kinds that offer the flip are Y-up by their programs' convention,
  // and the cache goes into the scene as it is: flipped by default only
  // into a Z-up scene, so that a conversion stands as a direct import does.
  flipYZ->setChecked(applies(options[3]) && target.sceneZUp);

  auto* grid = new QGridLayout(this);
  // Advances only for what is really added, so the buttons land directly under the last group
  // shown.
  int row = 0;
  auto* question = new QHBoxLayout;
  auto* icon = new QLabel;
  icon->setPixmap(QIcon(QStringLiteral(":/res/icons/message_question_icon.svg")).pixmap(32, 32));
  auto* description = new QLabel(
      tr("Do you want to <b>convert</b> %1 to a <b>.klmesh file</b> or <b>import it directly?</b><br/><b>Converting</b> "
         "the model to <b>klmesh</b>, improves subsequent load speed.<br/> <i> Note: The converted file is kept in "
         "the program's cache <br/>and used in its place until the file changes.</i>")
          .arg(fileName));
  description->setObjectName(QStringLiteral("descriptionText"));
  description->setTextFormat(Qt::RichText);
  question->addWidget(icon);
  question->addWidget(description);
  grid->addLayout(question, row++, 0, 1, 3);

  // Places the option's widget when it applies; whether it did.
  const auto place = [this](QGridLayout* into, size_t option, int atRow, int column, int span = 1) {
    if (!applies(options[option])) return false;
    into->addWidget(options[option].widget, atRow, column, 1, span);
    return true;
  };
  const auto anyApplies = [this](std::initializer_list<size_t> which) {
    for (size_t option : which)
      if (applies(options[option])) return true;
    return false;
  };
  // Widgets that no group takes are still the dialog's, and hidden.
  for (const Option& option : options) {
    option.widget->setParent(this);
    if (!applies(option)) option.widget->hide();
  }

  // The groups are filled after the loop above, because adding a widget to a group's layout makes
  // it the group's child. Setting the dialog as parent afterwards would pull it out again.
  if (anyApplies({0, 1, 2, 3})) {
    auto* general = new QGroupBox(QStringLiteral("General"));
    QGridLayout* into = groupGrid(general);
    place(into, 0, 0, 0);
    place(into, 1, 0, 1);
    place(into, 2, 1, 0);
    place(into, 3, 2, 0);
    grid->addWidget(general, row++, 0, 1, 3);
  }
  if (anyApplies({4, 5, 6})) {
    auto* animation = new QGroupBox(QStringLiteral("Animation"));
    QGridLayout* into = groupGrid(animation);
    // Without the frame row the next check box moves up to row 0, leaving no gap.
    const bool frameRow = place(into, 4, 0, 0);
    place(into, 5, 0, 1);
    place(into, 6, frameRow ? 1 : 0, 0);
    grid->addWidget(animation, row++, 0, 1, 3);
  }
  if (anyApplies({7, 8, 9, 10, 11, 12})) {
    auto* alembic = new QGroupBox(QStringLiteral("Alembic"));
    QGridLayout* into = groupGrid(alembic);
    const bool modeRow = applies(options[7]);
    if (modeRow) {
      into->addWidget(new QLabel(tr("Mode")), 0, 0);
      place(into, 7, 0, 1);
    }
    // With the mode row shown `r` is 1: the subdivision options take rows 1 and 2, and the
    // Preserve group row 3. Without it they take 0 and 1, and the group 2.
    const int r = modeRow ? 1 : 0;
    place(into, 8, r, 0);
    place(into, 9, r, 1);
    place(into, 10, r + 1, 0);
    if (anyApplies({11, 12})) {
      auto* preserve = new QGroupBox(tr("Preserve"));
      QGridLayout* kept = groupGrid(preserve);
      place(kept, 11, 0, 0);
      kept->addWidget(new QLabel(tr("Map borders")), 1, 0);
      place(kept, 12, 1, 1);
      into->addWidget(preserve, modeRow ? 3 : 2, 0, 1, 2);
    }
    grid->addWidget(alembic, row++, 0, 1, 3);
  }

  auto* convertButton = new QPushButton(tr("Convert and Import"));
  convertButton->setObjectName(QStringLiteral("primaryButton"));
  auto* importButton = new QPushButton(tr("Import"));
  importButton->setObjectName(QStringLiteral("primaryButton"));
  auto* cancel = new QPushButton(tr("Cancel"));
  cancel->setObjectName(QStringLiteral("secondaryButton"));
  grid->addWidget(convertButton, row, 0);
  grid->addWidget(importButton, row, 1);
  grid->addWidget(cancel, row, 2);
  // Rejecting leaves `result` at its initial Cancelled. The other two buttons both accept, even
  // after a stopped conversion, so the choice is read from `result`, which hides
  // QDialog::result(), and not from the dialog's accept or reject code.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(importButton, &QPushButton::clicked, this, [this] {
    result = ImportSource;
    accept();
  });
  connect(convertButton, &QPushButton::clicked, this, [this] {
    // A conversion the user stopped imports nothing.
    result = convert() ? Converted : Cancelled;
    accept();
  });
}

void TirselParseToKLmeshDialog::append(QStringList& arguments, const Option& option) const {
  if (!applies(option)) return;
  arguments << option.switchText;
  QString value;
  if (option.widget == smoothAngle)
    value = QString::number(std::lround(smoothAngle->value()));
  else if (option.widget == frame)
    value = QString::number(frame->value());
  else if (option.widget == subdivisionLevel)
    value = QString::number(subdivisionLevel->value());
  else if (option.widget == alembicMode)
    value = QString::number(alembicMode->currentIndex());
  else if (option.widget == mapBorders)
    value = mapBorders->currentText().toLower();
  if (!value.isEmpty()) arguments << value;
}

// Dependent values go out only with the check box that governs them: smooth normals at 30 degrees
// gives "-smoothNormals -smoothAngle 30", and nothing when unticked. append() still drops whatever
// does not fit the input kind.
QStringList TirselParseToKLmeshDialog::optionArguments() const {
  QStringList arguments;
  if (smoothNormals->isChecked()) {
    append(arguments, options[0]);
    append(arguments, options[1]);
  }
  if (flipNormals->isChecked()) append(arguments, options[2]);
  if (flipYZ->isChecked()) append(arguments, options[3]);
  // The tick is read from entry 4, but the switch and number come from entry 5, as entry 4 has no
  // switch text.
  if (frameBox->isChecked()) append(arguments, options[5]);
  if (oneFramePerFile->isChecked()) append(arguments, options[6]);
  // Has no check box of its own, so an Alembic input always states its mode.
  append(arguments, options[7]);
  if (subdivide->isChecked()) {
    append(arguments, options[8]);
    append(arguments, options[9]);
  }
  if (subdivideUVs->isChecked()) append(arguments, options[10]);
  if (geometryBorders->isChecked()) {
    append(arguments, options[11]);
    append(arguments, options[12]);
  }
  return arguments;
}

// Works out the expected output name first, since the reuse test, the clean-up after a failure and
// the caller all depend on `outputPath`.
bool TirselParseToKLmeshDialog::convert() {
  const QString& base = cacheBase;
  // The cache's folder may not exist yet; mkpath creates it with its parents.
  QDir().mkpath(QFileInfo(base).absolutePath());
  QStringList arguments{inputPath, base + QStringLiteral(".klmesh")};
  arguments << optionArguments();
  outputPath = base + QStringLiteral(".klmesh");
  // A single frame is expected under its number. Padding equals the number's own digit count, so
  // that no zeros are expected: frame 12 gives "-padding 2" and "<base>.12.klmesh". The converter
  // is still passed the plain "<base>.klmesh".
  if (frameBox->isChecked()) {
    const QString frameText = QString::number(frame->value());
    arguments << QStringLiteral("-padding") << QString::number(frameText.size());
    outputPath = base + QLatin1Char('.') + frameText + QStringLiteral(".klmesh");
  }
  // A cache older than its source is made again.
  if (const QFileInfo cached(outputPath);
      cached.isFile() && cached.lastModified() >= QFileInfo(inputPath).lastModified())
    return true;
  // A converter that failed may have left part of a file: it would be
  // imported as the mesh now and, taken for the source's cache, on every
  // later import. Only a complete conversion's output stays.
  const ConverterEnd end = runConverter(arguments);
  if (end != ConverterEnd::Finished) {
    QFile::remove(outputPath);
    // False means stopped by the user and nothing else. A failure was already reported by
    // runConverter() and returns true, so true alone does not prove that `outputPath` exists.
    return end != ConverterEnd::Cancelled;
  }
  // Reached only after a fresh run; a reused cache returned earlier and keeps the record it has.
  recordSource(outputPath);
  // A sequence of one file per frame has no file under the base name: its
  // first frame is what the scene gains.
  if (!frameBox->isChecked() && oneFramePerFile->isChecked() && applies(options[6]) && !QFileInfo::exists(outputPath)) {
    // When no numbered file is found either, `outputPath` keeps the plain name.
    if (const QString first = firstFrameFile(base); !first.isEmpty()) outputPath = first;
  }
  return true;
}

// An unwritable record is only logged: the mesh itself is complete, so the conversion still counts
// as done.
void TirselParseToKLmeshDialog::recordSource(const QString& cache) const {
  QFile record(cache + QStringLiteral(".source"));
  if (!record.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      record.write(QFileInfo(inputPath).absoluteFilePath().toUtf8()) < 0)
    kldx::logWarning("%s", tr("The source of %1 could not be recorded: its materials will be the default")
                               .arg(cache)
                               .toUtf8()
                               .constData());
}

TirselParseToKLmeshDialog::ConverterEnd TirselParseToKLmeshDialog::runConverter(const QStringList& arguments) {
  kldx::logInfo("%s %s", converterPath.toUtf8().constData(), arguments.join(QLatin1Char(' ')).toUtf8().constData());
  QProcess process;
  // The converter's error stream joins its standard output, so the reads below log both.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(converterPath, arguments, QIODevice::ReadWrite);
  if (!process.waitForStarted(kStartWaitMs)) {
    const QString text = tr("Failed to run ply2klmesh!");
    kldx::logError("%s", text.toUtf8().constData());
    conversionFailed(this, text);
    return ConverterEnd::Failed;
  }
  // The converter runs until it ends, is cancelled or passes its limit; the
  // popup's Cancel is the only input taken meanwhile (the popup is modal).
  bool cancelled = false;
  bool pastLimit = false;
  {
    // The inner scope destroys the popup before any failure box opens. `cancelled` lives outside
    // it, because the button's handler holds a reference to it.
    WorkInProgressPopup busy(tr("Converting file. Please wait..."), this);
    auto* cancel = new QPushButton(tr("Cancel"), &busy);
    busy.layout()->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, &busy, [&cancelled] { cancelled = true; });
    WorkInProgressPopup::popup(&busy);
    QElapsedTimer running;
    running.start();
    // waitForFinished() gives false on a timeout but also for a process that has already ended,
    // for instance during processEvents(). The state test tells them apart; without it the loop
    // would go on until the time limit.
    while (!process.waitForFinished(kWaitStepMs) && process.state() != QProcess::NotRunning) {
      const QByteArray output = process.readAllStandardOutput().trimmed();
      if (!output.isEmpty()) kldx::logInfo("%s", output.constData());
      // Delivers the click on Cancel; the wait above does not handle window events.
      QCoreApplication::processEvents();
      pastLimit = running.elapsed() > timeLimitMs;
      if (cancelled || pastLimit) {
        // The wait after the kill lets the process end before convert() removes its partial
        // output.
        process.kill();
        process.waitForFinished(kStartWaitMs);
        break;
      }
    }
  }
  // Tested before the limit, so a stop by the user wins when both happen in one turn, and no
  // failure box appears.
  if (cancelled) {
    kldx::logInfo("%s", tr("Conversion cancelled: ply2klmesh was stopped").toUtf8().constData());
    return ConverterEnd::Cancelled;
  }
  if (pastLimit) {
    // The limit is in milliseconds: the default 30 * 60 * 1000 = 1800000 reads as 1800 s.
    const QString text = tr("Error: ply2klmesh ran past %1 s and was stopped").arg(timeLimitMs / 1000);
    kldx::logError("%s", text.toUtf8().constData());
    conversionFailed(this, text);
    return ConverterEnd::Failed;
  }
  // What the converter wrote after the loop's last read; a quick run may have all its output here.
  const QByteArray rest = process.readAllStandardOutput().trimmed();
  // Both tests are needed, as the exit code means nothing after a crash.
  if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
    if (!rest.isEmpty()) kldx::logInfo("%s", rest.constData());
    return ConverterEnd::Finished;
  }
  const QString text = process.exitStatus() == QProcess::CrashExit
                           ? tr("Error: ply2klmesh crashed")
                           : tr("Error: ply2klmesh exited with code %1").arg(process.exitCode());
  kldx::logError("%s", text.toUtf8().constData());
  if (!rest.isEmpty()) kldx::logInfo("%s", rest.constData());
  conversionFailed(this, text);
  return ConverterEnd::Failed;
}
