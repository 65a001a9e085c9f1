// SPDX-License-Identifier: Apache-2.0
#include "ui/seeds_dialog.h"

#include <algorithm>

#include "core/run_options.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace vellorin::ui {

// Builds a small form with one row per seed, each a check box that enables a number box, and turns
// the rows into two optional seeds. The constructor fills the rows from the record it is given,
// which it never writes back to. OK goes through accept, which reads both rows and closes only
// when each is unchecked or holds a seed in range. Otherwise the reason appears above the buttons
// and the dialog stays open.
SeedsDialog::SeedsDialog(const SeedRecord& seeds, QWidget* parent) : QDialog(parent) {
  setObjectName("SeedsDialog");
  setWindowTitle("Seeds");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("A seed stands for the clock's reading, in whole seconds, when the button is pressed.\n"
                             "The same seeds give the same world as vellorin-batch --fill-seed and --run-seed.",
                             this),
                  0, 0, 1, 2);
  fill_ = AddRow("Fill World with seed", seeds.nextFill, seeds.lastFill, "FixFillSeed");
  run_ = AddRow("Run with seed", seeds.nextRun, seeds.lastRun, "FixRunSeed");
  problem_ = new QLabel(this);
  problem_->setObjectName("SeedsProblem");
  problem_->setStyleSheet("color: #a00000");
  grid->addWidget(problem_, 3, 0, 1, 2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &SeedsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SeedsDialog::reject);
  grid->addWidget(buttons, 4, 0, 1, 2);
}

SeedsDialog::Row SeedsDialog::AddRow(const QString& label, const std::optional<std::uint32_t>& next,
                                     const std::optional<std::uint32_t>& last, const char* name) {
  auto* grid = static_cast<QGridLayout*>(layout());
  // The constructor's label takes row 0, so the two calls get rows 1 and 2; they must come before
  // the problem line is placed at row 3.
  const int row = grid->rowCount();
  Row r{new QCheckBox(label, this), new QLineEdit(this)};
  r.fixed->setObjectName(name);
  r.seed->setObjectName(QString(name) + "Value");
  // Ten digits fit 4294967295 but also let 9999999999 through, so Read still checks the range.
  r.seed->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{1,10}"), r.seed));
  r.fixed->setChecked(next.has_value());
  // Unfixed, the box offers the last seed used, ready to repeat it.
  const std::optional<std::uint32_t> shown = next ? next : last;
  if (shown) r.seed->setText(QString::number(*shown));
  // An unchecked box emits no toggled signal at the start, so the first state is set by hand.
  r.seed->setEnabled(r.fixed->isChecked());
  connect(r.fixed, &QCheckBox::toggled, r.seed, &QLineEdit::setEnabled);
  grid->addWidget(r.fixed, row, 0);
  grid->addWidget(r.seed, row, 1);
  return r;
}

// An unchecked row succeeds with an empty seed; an empty number box fails the conversion.
bool SeedsDialog::Read(const Row& row, std::optional<std::uint32_t>& seed, const QString& what) {
  seed.reset();
  if (!row.fixed->isChecked()) return true;
  bool ok = false;
  const qulonglong value = row.seed->text().toULongLong(&ok);
  const RunOption& range = RunOptionNamed("seed");
  // Anything above the highest seed is cut to one past it, still out of range, before the signed
  // cast.
  if (!ok || !range.Holds(std::int64_t(std::min<qulonglong>(value, qulonglong(range.highest) + 1)))) {
    problem_->setText(what + QString(" must be a whole number from %1 to %2").arg(range.lowest).arg(range.highest));
    return false;
  }
  seed = std::uint32_t(value);
  return true;
}

void SeedsDialog::accept() {
  // A bad fill seed stops the check there, so one reason shows at a time.
  if (Read(fill_, nextFill_, "Fill World's seed") && Read(run_, nextRun_, "Run's seed")) QDialog::accept();
}

}  // namespace vellorin::ui
