#include "ui/model_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/settings_table.h"

namespace vellorin::ui {

ModelDialog::ModelDialog(const ModelSettings& current, int todaysThreshold, QWidget* parent)
    : QDialog(parent), settings_(current), todaysThreshold_(todaysThreshold) {
  setObjectName("ModelDialog");
  setWindowTitle("Model Settings");
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(
      "Today's model is the default. A new size or number of groups empties the world; other changes keep it.\n"
      "Leave a line empty for its default; a threshold is a count (3) or a share of occupied neighbours (30%).",
      this);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  auto* grid = new QGridLayout;
  int row = 0;
  for (const SettingInfo& setting : SettingsTable()) {
    auto* label = new QLabel(QString::fromStdString(setting.name), this);
    auto* line = new QLineEdit(this);
    line->setObjectName(QString::fromStdString("Setting_" + setting.name));
    line->setToolTip(QString::fromStdString(setting.meaning + " (" + setting.range + ")"));
    line->setPlaceholderText(QString::fromStdString(setting.range));
    label->setBuddy(line);
    auto* reason = new QLabel(this);
    reason->setObjectName(QString::fromStdString("Reason_" + setting.name));
    reason->setStyleSheet("color: #b00000");
    grid->addWidget(label, row, 0);
    grid->addWidget(line, row, 1);
    grid->addWidget(reason, row, 2);
    lines_[setting.name] = line;
    reasons_[setting.name] = reason;
    connect(line, &QLineEdit::textChanged, this, &ModelDialog::Check);
    ++row;
  }
  grid->setColumnMinimumWidth(1, fontMetrics().horizontalAdvance("0000000000000000000000"));
  grid->setColumnStretch(2, 1);
  layout->addLayout(grid);

  problem_ = new QLabel(this);
  problem_->setObjectName("Problem");
  problem_->setStyleSheet("color: #b00000");
  problem_->setWordWrap(true);
  layout->addWidget(problem_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* todays = buttons->addButton("Today's Model", QDialogButtonBox::ResetRole);
  todays->setObjectName("TodaysModel");
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName("Ok");
  connect(todays, &QPushButton::clicked, this, [this] {
    ModelSettings defaults;
    defaults.DemandForAll(Demand::Count(todaysThreshold_));
    Show(defaults);
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  Show(current);
}

QLineEdit* ModelDialog::Line(const std::string& name) const {
  const auto it = lines_.find(name);
  return it == lines_.end() ? nullptr : it->second;
}

// Each setting as the runner would write it; the demand as one threshold when every group
// has the same, else per group.
void ModelDialog::Show(const ModelSettings& settings) {
  bool oneDemand = true;
  for (int g = 1; g < settings.groups; ++g) oneDemand = oneDemand && settings.demands[std::size_t(g)] == settings.demands[0];
  for (const SettingInfo& setting : SettingsTable()) {
    std::string text = setting.write(settings);
    if ((setting.name == "threshold" && !oneDemand) || (setting.name == "group-thresholds" && oneDemand)) text.clear();
    lines_[setting.name]->setText(QString::fromStdString(text));
  }
  Check();
}

void ModelDialog::Check() {
  // A per-group list of one value all through follows the number of groups: 1,1,1 becomes
  // 1,1 when the groups go from 3 to 2.
  bool numbered = false;
  const int groups = lines_["groups"]->text().trimmed().toInt(&numbered);
  if (numbered && groups >= 1 && groups <= MaxGroups)
    for (const char* list : {"group-shares", "group-thresholds"}) {
      QLineEdit* line = lines_[list];
      const QStringList values = line->text().trimmed().split(',');
      if (line->text().trimmed().isEmpty() || values.size() == groups || values.count(values.front()) != values.size())
        continue;
      const QSignalBlocker quiet(line);
      QStringList same;
      for (int g = 0; g < groups; ++g) same << values.front().trimmed();
      line->setText(same.join(','));
    }
  std::vector<std::pair<std::string, std::string>> given;
  bool each = true;
  for (const SettingInfo& setting : SettingsTable()) {
    const std::string text = lines_[setting.name]->text().trimmed().toStdString();
    std::string why;
    if (!text.empty()) {
      // Read alone: a reason then belongs to this line. What depends on other lines (a
      // demand against the neighbourhood's size, a list against the groups) is judged
      // with them all, below.
      ModelSettings alone;
      alone.groups = MaxGroups;
      why = setting.read(text, alone);
      given.emplace_back(setting.name, text);
    }
    reasons_[setting.name]->setText(QString::fromStdString(why));
    each = each && why.empty();
  }
  ModelSettings read;
  const std::string whole = each ? ReadSettings(given, read) : std::string();
  problem_->setText(QString::fromStdString(whole));
  const bool good = each && whole.empty();
  if (good) settings_ = read;
  ok_->setEnabled(good);
}

QString ModelDialog::Problem() const {
  for (const auto& [name, reason] : reasons_)
    if (!reason->text().isEmpty()) return QString::fromStdString(name) + ": " + reason->text();
  return problem_->text();
}

}  // namespace vellorin::ui
