/*
 * Builds a window of check boxes that each carry one bit of the render element set in a dynamic
 * property, and translates between the ticks and the bit set. The ticks are the only record of the
 * selection: elementFlags() reads them, setElements() writes them, and a toggle of an element box
 * sends the whole set out through emitChanged(). The back-to-beauty box has no bit of its own; it
 * only drives the beauty components and is left out of elementBoxes.
 */
#include "gui/dialogs/render/render_elements_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

struct ElementEntry {
  unsigned flag;
  const char* caption;
};

// The length of this table is also the number of leading entries in elementBoxes that the group
// box drives, so the constructor has to create these boxes before the others.
constexpr ElementEntry kBeautyComponents[] = {
    {0x8, QT_TRANSLATE_NOOP("TirselRenderElementsDialog", "Lighting")},
    {0x10, QT_TRANSLATE_NOOP("TirselRenderElementsDialog", "Specular")},
    {0x20, QT_TRANSLATE_NOOP("TirselRenderElementsDialog", "Global Illumination")},
    {0x40, QT_TRANSLATE_NOOP("TirselRenderElementsDialog", "Reflection")},
    {0x80, QT_TRANSLATE_NOOP("TirselRenderElementsDialog", "Refraction")},
    {0x100, QT_TRANSLATE_NOOP("TirselRenderElementsDialog", "Self-Illumination")},
    {0x200, QT_TRANSLATE_NOOP("TirselRenderElementsDialog", "Atmosphere")},
    {0x400, QT_TRANSLATE_NOOP("TirselRenderElementsDialog", "Background")},
};
constexpr ElementEntry kGeometry[] = {
    {0x1, QT_TRANSLATE_NOOP("TirselRenderElementsDialog", "Bumped Normals")},
    {0x2, QT_TRANSLATE_NOOP("TirselRenderElementsDialog", "Z-Depth")},
    {0x4, QT_TRANSLATE_NOOP("TirselRenderElementsDialog", "Velocity")},
};
constexpr unsigned kMultimatteFlag = 0x4000;

QVBoxLayout* boxLayout(QGroupBox* box) {
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(10, 35, 10, 10);
  return layout;
}

}  // namespace

TirselRenderElementsDialog::TirselRenderElementsDialog(QWidget* parent) : TirselDarkDialog(parent) {
  setWindowTitle(tr("Render Elements"));
  auto* grid = new QGridLayout(this);
  grid->setSpacing(5);
  // Creation order is the order of elementBoxes. The property is what elementFlags() and
  // setElements() read back, so a box made without it would count as 0.
  const auto element = [this](unsigned flag, const QString& caption) {
    auto* box = new QCheckBox(caption);
    box->setProperty("RE_flag", flag);
    elementBoxes.push_back(box);
    return box;
  };

  auto* beauty = new QGroupBox(tr("Beauty"));
  QVBoxLayout* beautyLayout = boxLayout(beauty);
  backToBeauty = new QCheckBox(tr("Back-to-beauty (group)"));
  beautyLayout->addWidget(backToBeauty);
  auto* components = new QVBoxLayout;
  components->setContentsMargins(19, 0, 0, 0);
  for (const ElementEntry& entry : kBeautyComponents) components->addWidget(element(entry.flag, tr(entry.caption)));
  beautyLayout->addLayout(components);

  auto* geometry = new QGroupBox(tr("Geometry"));
  QVBoxLayout* geometryLayout = boxLayout(geometry);
  auto* mask = new QGroupBox(tr("Mask"));
  QVBoxLayout* maskLayout = boxLayout(mask);
  auto* raw = new QGroupBox(tr("Raw"));
  QVBoxLayout* rawLayout = boxLayout(raw);
  // The list's order: beauty components, Diffuse Filter, the geometry,
  // the masks, Raw RGBA.
  beautyLayout->addWidget(element(0x800, tr("Diffuse Filter")));
  for (const ElementEntry& entry : kGeometry) geometryLayout->addWidget(element(entry.flag, tr(entry.caption)));
  maskLayout->addWidget(element(0x1000, tr("Object Mask")));
  maskLayout->addWidget(element(0x2000, tr("Material Mask")));
  multiMattes = element(kMultimatteFlag, tr("Multi Mattes ") + QStringLiteral("(0)"));
  maskLayout->addWidget(multiMattes);
  rawLayout->addWidget(element(0x8000, tr("Raw RGBA")));

  grid->addWidget(beauty, 0, 0, 10, 1);
  grid->addWidget(geometry, 0, 1);
  grid->addWidget(mask, 1, 1);
  grid->addWidget(raw, 2, 1);
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 50, 0);
  auto* close = new QPushButton(tr("Close"));
  close->setObjectName("primaryButton");
  grid->addWidget(close, 100, 1);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  // toggled also fires for changes made by the program, so setElements() and the group box
  // announce their changes through this same connection.
  for (QCheckBox* box : elementBoxes) connect(box, &QCheckBox::toggled, this, &TirselRenderElementsDialog::emitChanged);
  // Only clicks couple the group box and its components.
  connect(backToBeauty, &QCheckBox::clicked, this, [this](bool on) {
    // setChecked emits toggled but not clicked, so the handler below stays quiet while changed()
    // goes out once per box that moves. With nothing ticked before, one click sends 0x8, 0x18 and
    // so on up to 0x7F8.
    for (qsizetype i = 0; i < std::ssize(kBeautyComponents); ++i) elementBoxes[i]->setChecked(on);
  });
  for (qsizetype i = 0; i < std::ssize(kBeautyComponents); ++i)
    connect(elementBoxes[i], &QCheckBox::clicked, this, [this](bool on) {
      // Clearing the group box here emits no clicked, so the other components keep their ticks.
      // Ticking the last missing component does not tick the group box.
      if (!on) backToBeauty->setChecked(false);
    });
}

unsigned TirselRenderElementsDialog::elementFlags() const {
  unsigned flags = 0;
  for (const QCheckBox* box : elementBoxes)
    if (box->isChecked()) flags |= box->property("RE_flag").toUInt();
  return flags;
}

void TirselRenderElementsDialog::setElements(unsigned flags, int count) {
  if (flags != elementFlags()) {
    // The old ticks go first, so listeners hear intermediate sets. Going from 0x3 to 0x6 sends
    // 0x2, 0, 0 again from the explicit call, 0x2 and finally 0x6.
    for (QCheckBox* box : elementBoxes) box->setChecked(false);
    emitChanged();
    for (QCheckBox* box : elementBoxes)
      if (box->property("RE_flag").toUInt() & flags) box->setChecked(true);
  }
  if (count != multimatteCount) {
    multimatteCount = count;
    multiMattes->setText(tr("Multi Mattes ") + QStringLiteral("(%1)").arg(count));
  }
}

void TirselRenderElementsDialog::emitChanged() { Q_EMIT changed(elementFlags()); }
