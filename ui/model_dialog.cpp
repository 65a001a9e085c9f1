// SPDX-License-Identifier: Apache-2.0
#include "ui/model_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/settings_table.h"

namespace vellorin::ui {

// Builds a form with one row for each entry of SettingsTable() and reads it back into a
// ModelSettings. Fields and reason labels are kept by the setting's name; Value and Enter
// translate between a widget's state and the text that the table's read and write use. Show fills
// the whole form, and a user's edit leads to Check, which shows what is wrong, enables Ok and
// replaces settings_ only when everything reads well. Show comes last in the constructor because
// Check needs the reason labels, problem_ and ok_.
ModelDialog::ModelDialog(const ModelSettings& current, int todaysThreshold, QWidget* parent)
    : QDialog(parent), settings_(current), todaysThreshold_(todaysThreshold) {
  setObjectName("ModelDialog");
  setWindowTitle("Model Settings");
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(
      "Today's model is the default. A new size or number of groups empties the world; other changes keep it.\n"
      "Leave a box empty for its default; a threshold is a count (3) or a share of occupied neighbours (30%).",
      this);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  auto* grid = new QGridLayout;
  int row = 0;
  for (const SettingInfo& setting : SettingsTable()) {
    auto* label = new QLabel(QString::fromStdString(setting.label), this);
    QWidget* field = nullptr;
    // A count whose default follows from other settings may stay empty: a box of text.
    if (setting.kind == SettingKind::Count && setting.defaultInWords.empty()) {
      auto* spin = new QSpinBox(this);
      // The range is set before the signals are connected: it can move the value, and Check must
      // not run while the form is half built.
      spin->setRange(int(setting.lowest), int(setting.highest));
      // Connected ahead of Check because slots run in the order of connection: the lists are
      // fitted to the new number of groups before they are judged.
      if (setting.name == "groups") connect(spin, &QSpinBox::valueChanged, this, &ModelDialog::FollowGroups);
      connect(spin, &QSpinBox::valueChanged, this, &ModelDialog::Check);
      field = spin;
    } else if (setting.kind == SettingKind::Choice) {
      auto* choice = new QComboBox(this);
      // The bare value goes in as the item's data, since the text shown may carry the meaning too;
      // Value and Enter work with the data. Adding the first item changes the current index, so
      // Check is connected only afterwards.
      for (const auto& [value, meaning] : setting.choices)
        choice->addItem(QString::fromStdString(meaning.empty() ? value : value + ": " + meaning),
                        QString::fromStdString(value));
      connect(choice, &QComboBox::currentIndexChanged, this, &ModelDialog::Check);
      field = choice;
    } else if (setting.kind == SettingKind::Switch) {
      auto* box = new QCheckBox(QString::fromStdString(setting.meaning), this);
      connect(box, &QCheckBox::toggled, this, &ModelDialog::Check);
      field = box;
    } else {
      auto* line = new QLineEdit(this);
      line->setPlaceholderText(QString::fromStdString(setting.defaultInWords.empty() ? setting.range : setting.defaultInWords));
      connect(line, &QLineEdit::textChanged, this, &ModelDialog::Check);
      // One kind of demand or the other: typing one clears the other.
      if (setting.spellsDemands) {
        std::string other;
        for (const SettingInfo& spelling : SettingsTable())
          if (spelling.spellsDemands && spelling.name != setting.name) other = spelling.name;
        // textEdited comes only from the user's typing, so filling the form or clearing the other
        // line does not set this off. The other field is looked up when needed, as its row may not
        // exist yet at this point.
        connect(line, &QLineEdit::textEdited, this, [this, other](const QString& text) {
          if (!text.trimmed().isEmpty())
            if (auto* otherLine = qobject_cast<QLineEdit*>(Field(other))) otherLine->clear();
        });
      }
      field = line;
    }
    field->setObjectName(QString::fromStdString("Setting_" + setting.name));
    field->setToolTip(QString::fromStdString(setting.meaning + " (" + setting.range + ")"));
    label->setBuddy(field);
    // A reason takes room kept for it, so that nothing moves when one appears: what does
    // not fit shows whole in its tip and on the line below the settings.
    auto* reason = new QLabel(this);
    reason->setObjectName(QString::fromStdString("Reason_" + setting.name));
    reason->setStyleSheet("color: #b00000");
    reason->setFixedWidth(fontMetrics().horizontalAdvance(QString(34, 'n')));
    reason->setFixedHeight(fontMetrics().height() + 4);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    grid->addWidget(reason, row, 2);
    fields_[setting.name] = field;
    reasons_[setting.name] = reason;
    ++row;
  }
  grid->setColumnMinimumWidth(1, fontMetrics().horizontalAdvance("0000000000000000000000"));
  grid->setColumnStretch(2, 1);
  layout->addLayout(grid);

  problem_ = new QLabel(this);
  problem_->setObjectName("Problem");
  problem_->setStyleSheet("color: #b00000");
  problem_->setWordWrap(true);
  problem_->setFixedHeight(3 * fontMetrics().lineSpacing() + 4);
  problem_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(problem_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* todays = buttons->addButton("Today's Model", QDialogButtonBox::ResetRole);
  todays->setObjectName("TodaysModel");
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName("Ok");
  // Only fills the form again: a button with the reset role neither accepts nor rejects the
  // dialog, so the user still has to press Ok.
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

// Null for an unknown name. The casts in Value and Enter pass null through, so Value then gives an
// empty text and Enter does nothing.
QWidget* ModelDialog::Field(const std::string& name) const {
  const auto it = fields_.find(name);
  return it == fields_.end() ? nullptr : it->second;
}

// Line text is trimmed, so a box holding only spaces counts as empty and its setting stays at the
// default.
QString ModelDialog::Value(const std::string& name) const {
  QWidget* field = Field(name);
  if (auto* spin = qobject_cast<QSpinBox*>(field)) return QString::number(spin->value());
  if (auto* choice = qobject_cast<QComboBox*>(field)) return choice->currentData().toString();
  if (auto* box = qobject_cast<QCheckBox*>(field)) return box->isChecked() ? "on" : "off";
  if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text().trimmed();
  return {};
}

void ModelDialog::Enter(const std::string& name, const QString& value) {
  QWidget* field = Field(name);
  if (auto* spin = qobject_cast<QSpinBox*>(field)) spin->setValue(value.toInt());
  // A value that is not among the choices gives index -1, which leaves nothing selected.
  if (auto* choice = qobject_cast<QComboBox*>(field)) choice->setCurrentIndex(choice->findData(value));
  if (auto* box = qobject_cast<QCheckBox*>(field)) box->setChecked(value == "on");
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->setText(value);
}

// Each setting as the runner would write it; the demand as one threshold when every group
// has the same, else per group; a setting whose default follows from others left empty
// at that default.
void ModelDialog::Show(const ModelSettings& settings) {
  bool oneDemand = true;
  for (int g = 1; g < settings.groups; ++g) oneDemand = oneDemand && settings.demands[std::size_t(g)] == settings.demands[0];
  // The defaults take over the size and the groups, so that a default that follows from them comes
  // out as it would for this very world.
  ModelSettings defaults;
  defaults.width = settings.width;
  defaults.height = settings.height;
  defaults.groups = settings.groups;
  for (const SettingInfo& setting : SettingsTable()) {
    std::string text = setting.write(settings);
    // With demands of 3, 3 and 3 the per-group line is emptied and the single threshold shows;
    // with 3, 3 and 4 it is the other way round. One of the two always stays empty.
    if (setting.spellsDemands && setting.PerGroup() == oneDemand) text.clear();  // the demands' other spelling
    if (setting.kind != SettingKind::PerGroupList && !setting.defaultInWords.empty() && text == setting.write(defaults))
      text.clear();
    // Unblocked, each entry would run Check on a half-filled form, and entering the groups would
    // let FollowGroups rewrite lists. Check runs once at the end instead.
    const QSignalBlocker quiet(fields_[setting.name]);
    Enter(setting.name, QString::fromStdString(text));
  }
  Check();
}

// 1,1,1 becomes 1,1 when the groups go from 3 to 2; a list being typed is left alone.
void ModelDialog::FollowGroups() {
  bool numbered = false;
  const int groups = Value("groups").toInt(&numbered);
  if (numbered && groups >= 1 && groups <= MaxGroups)
    for (const SettingInfo& list : SettingsTable()) {
      if (!list.PerGroup()) continue;
      // Used without a test for null, so a per-group setting must have a line edit as its field.
      auto* line = qobject_cast<QLineEdit*>(fields_[list.name]);
      const QStringList values = line->text().trimmed().split(',');
      // Left alone are an empty line, a list that already has the right length and one with
      // differing values: in 1,2,1 the first value occurs twice among three. A lone 1 counts as
      // all alike and becomes 1,1,1 for three groups.
      if (line->text().trimmed().isEmpty() || values.size() == groups || values.count(values.front()) != values.size())
        continue;
      // Keeps Check from running after each rewritten line, while other lists may still have the
      // old length.
      const QSignalBlocker quiet(line);
      QStringList same;
      for (int g = 0; g < groups; ++g) same << values.front().trimmed();
      line->setText(same.join(','));
    }
}

// Judges in two passes: each filled line by itself, then, if none failed, all of them together.
void ModelDialog::Check() {
  std::vector<std::pair<std::string, std::string>> given;
  bool each = true;
  std::string first;  // the first line's reason, whole
  for (const SettingInfo& setting : SettingsTable()) {
    const std::string text = Value(setting.name).toStdString();
    std::string why;
    if (!text.empty()) {
      // Read alone: a reason then belongs to this line. What depends on other lines (a
      // demand against the neighbourhood's size, a list against the groups) is judged
      // with them all, below.
      ModelSettings alone;
      // The highest number of groups, so that a per-group entry is not held against the default
      // number here.
      alone.groups = MaxGroups;
      why = setting.read(text, alone);
      given.emplace_back(setting.name, text);
    }
    reasons_[setting.name]->setText(QString::fromStdString(why));
    reasons_[setting.name]->setToolTip(QString::fromStdString(why));
    // Has to come before `each` is updated: it is still true at the first failing line and false
    // for later ones, so only the first reason is kept.
    if (each && !why.empty()) first = setting.label + ": " + why;
    each = each && why.empty();
  }
  // Starts from the defaults, and empty boxes are not in `given`, so their settings stay as they
  // are here.
  ModelSettings read;
  const std::string whole = each ? ReadSettings(given, read) : first;
  problem_->setText(QString::fromStdString(whole));
  const bool good = each && whole.empty();
  // While the form is wrong, settings_ keeps the last values that read well. Ok is disabled then,
  // so accepting through it means settings_ matches the form.
  if (good) settings_ = read;
  ok_->setEnabled(good);
}

// Empty exactly when the last Check found the form good and enabled Ok.
QString ModelDialog::Problem() const { return problem_->text(); }

}  // namespace vellorin::ui
