#include "gui/light_lister_row.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {

// Below nine names the grouped box's tip lists them all.
constexpr size_t kLightRowTipNames = 9;
constexpr int kLightRowHeaderWidth = 195;

// The intensity field steps in proportion to the light's intensity.
double lightRowIntensityStep(double intensity) {
  const double range = 5.0 * intensity;
  if (range < 100.0) return 0.01;
  if (range < 1000.0) return 0.1;
  if (range < 20000.0) return 1.0;
  return 100.0;
}

void lightRowPlace(QGridLayout& grid, QWidget* widget, int row, int column, int columnSpan = 1) {
  grid.removeWidget(widget);
  grid.addWidget(widget, row, column, 1, columnSpan);
}

}  // namespace

LightListerColorButton::LightListerColorButton(QWidget* parent) : QPushButton(parent) { setFixedSize(20, 16); }

void LightListerColorButton::setColor(const QColor& color) {
  if (color == current) return;
  current = color;
  Q_EMIT colorChanged(color);
  setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border-radius: %2 }  QPushButton:!hover { border: 0; }")
                    .arg(color.name())
                    .arg(3));
}

LightListerRow::LightListerRow(const ListedSceneLight& light, int mode, bool manyLights_, Edit edit_,
                               ColorChooser chooseColor_, QWidget* parent)
    : QFrame(parent),
      entry(light),
      manyLights(manyLights_),
      edit(std::move(edit_)),
      chooseColor(std::move(chooseColor_)),
      rollout(new QToolButton(this)),
      body(new QWidget(this)),
      grouped(new QCheckBox(body)),
      enabled(new QCheckBox(body)),
      colorPick(new LightListerColorButton(body)),
      intensity(new QDoubleSpinBox(body)),
      kind(new QLabel(lightTypeName(light.type), body)) {
  setObjectName(QStringLiteral("lightRow"));
  setLocale(QLocale::c());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  rollout->setCheckable(true);
  rollout->setChecked(true);
  rollout->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  rollout->setAutoRaise(true);
  rollout->setIcon(QIcon(QString::fromLatin1(
      kLightFilterCategoryTable[static_cast<size_t>(lightFilterCategory(light.type, light.disc))].icon)));
  column->addWidget(rollout);
  column->addWidget(body);
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(1, 6, 1, 1);
  grid->addWidget(grouped, 0, 0, 1, 3);
  grouped->hide();
  grouped->setStyleSheet(QStringLiteral("QCheckBox {color: %1}").arg(palette().color(QPalette::Highlight).name()));
  intensity->setRange(0.0, std::numeric_limits<float>::max());
  intensity->setSingleStep(lightRowIntensityStep(light.intensity));

  connect(rollout, &QToolButton::toggled, body, [this](bool expanded) {
    if (currentMode != LightUICompact) body->setVisible(expanded);
  });
  // The row keeps what it last showed or sent, so that a new layout shows it.
  connect(enabled, &QCheckBox::toggled, this, [this](bool on) {
    entry.enabled = on;
    edit(editedIds(), QByteArrayLiteral("enabled"), on);
  });
  connect(colorPick, &LightListerColorButton::colorChanged, this, [this](const QColor& color) {
    entry.color = color;
    edit(editedIds(), QByteArrayLiteral("color"), color);
  });
  connect(colorPick, &QPushButton::clicked, this, [this] {
    const QColor chosen = chooseColor ? chooseColor(colorPick->color()) : QColor();
    if (chosen.isValid()) colorPick->setColor(chosen);
  });
  connect(intensity, &QDoubleSpinBox::valueChanged, this, [this](double value) {
    entry.intensity = value;
    edit(editedIds(), QByteArrayLiteral("intensity"), value);
  });
  // Clicking the checked box ungroups: the members show again.
  connect(grouped, &QCheckBox::clicked, this, [this](bool checked) { ungroup(checked); });
  setMode(mode);
  showValues(light);
}

LightListerRow::~LightListerRow() {
  if (leader != nullptr) leader->removeFromGroup(*this);
  for (auto& [id, member] : members) member->leader = nullptr;
}

void LightListerRow::showValues(const ListedSceneLight& light) {
  const QSignalBlocker enabledQuiet(enabled);
  const QSignalBlocker colorQuiet(colorPick);
  const QSignalBlocker intensityQuiet(intensity);
  entry = light;
  enabled->setChecked(light.enabled);
  colorPick->setColor(light.color);
  intensity->setValue(light.intensity);
  updateHeaderText();
}

void LightListerRow::setMode(int mode) {
  if (mode == currentMode) return;
  currentMode = mode;
  auto& grid = static_cast<QGridLayout&>(*body->layout());
  // Fewer decimals round the field's value: that is no edit of the light,
  // and the light's own value shows again with the new decimals.
  const QSignalBlocker intensityQuiet(intensity);
  if (mode == LightUICompact) {
    rollout->hide();
    body->show();
    kind->hide();
    intensity->setDecimals(2);
    intensity->setMaximumWidth(70);
    lightRowPlace(grid, enabled, 1, 0);
    lightRowPlace(grid, colorPick, 1, 1);
    lightRowPlace(grid, intensity, 1, 2);
    grid.setColumnStretch(0, 1);
  } else {
    // The sun's details show without a fold-out header.
    rollout->setVisible(mode != LightUIDetails);
    body->setVisible(mode == LightUIDetails || rollout->isChecked());
    kind->show();
    intensity->setDecimals(3);
    intensity->setMaximumWidth(1000);
    lightRowPlace(grid, enabled, 1, 0);
    lightRowPlace(grid, kind, 1, 1);
    lightRowPlace(grid, colorPick, 1, 2);
    lightRowPlace(grid, intensity, 2, 0, 3);
    grid.setColumnStretch(0, 0);
  }
  intensity->setValue(entry.intensity);
  updateHeaderText();
}

QString LightListerRow::groupedName() const { return (members.empty() ? QString() : QStringLiteral("[G] ")) + entry.name; }

void LightListerRow::updateHeaderText() {
  const QString text = groupedName();
  QFont font = this->font();
  font.setPixelSize(13);
  rollout->setText(QFontMetrics(font).elidedText(text, Qt::ElideMiddle, kLightRowHeaderWidth));
  rollout->setToolTip(text + QLatin1Char(' ') + lightTypeName(entry.type));
  if (currentMode == LightUICompact) {
    enabled->setText(text);
    enabled->setToolTip(rollout->toolTip());
  } else {
    enabled->setText(tr("Enabled"));
    enabled->setToolTip(QString());
  }
}

void LightListerRow::addToGroup(LightListerRow& member) {
  if (&member == this || members.contains(member.entry.id)) return;
  if (member.leader != nullptr) member.leader->removeFromGroup(member);
  member.leader = this;
  member.hide();
  members.emplace(member.entry.id, &member);
  updateGroupUi();
}

void LightListerRow::removeFromGroup(LightListerRow& member) {
  if (members.erase(member.entry.id) == 0) return;
  member.leader = nullptr;
  member.show();
  updateGroupUi();
  updateGroupHighlight();
}

void LightListerRow::ungroup(bool deletingAllLights) {
  if (members.empty()) return;
  for (auto& [id, member] : std::exchange(members, {})) {
    member->leader = nullptr;
    if (!deletingAllLights) member->show();
  }
  updateGroupUi();
  updateGroupHighlight();
}

std::vector<int32_t> LightListerRow::editedIds() const {
  std::vector<int32_t> ids{entry.id};
  for (const auto& [id, member] : members) ids.push_back(id);
  return ids;
}

void LightListerRow::updateGroupUi() {
  updateHeaderText();
  if (members.empty()) {
    grouped->hide();
    return;
  }
  grouped->setChecked(true);
  grouped->show();
  grouped->setText(tr("Grouped with %1 other %2")
                       .arg(members.size())
                       .arg(members.size() > 1 ? QStringLiteral("lights") : QStringLiteral("light")));
  QString tip = tr("Click to ungroup:");
  size_t listed = 0;
  for (const auto& [id, member] : members) {
    if (listed++ == kLightRowTipNames) {
      tip += QStringLiteral("\n  ...");
      break;
    }
    tip += QStringLiteral("\n  ") + member->entry.name;
  }
  grouped->setToolTip(tip);
}

void LightListerRow::setHighlighted(bool on) {
  if (on == isHighlighted) return;
  isHighlighted = on;
  const QColor border = palette().color(on ? QPalette::Highlight : QPalette::Base);
  setStyleSheet(QStringLiteral("QFrame#lightRow { border: 1px solid %1 }").arg(border.name()));
}

void LightListerRow::updateGroupHighlight() {
  if (isSelected) return;
  bool memberSelected = false;
  for (const auto& [id, member] : members) memberSelected = memberSelected || member->isSelected;
  setHighlighted(memberSelected);
}
