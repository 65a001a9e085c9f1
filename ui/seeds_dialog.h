// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

#include "ui/unit1.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace vellorin::ui {

// Run > Seeds...: fixes the clock reading that seeds the next Fill World and/or the next
// Run. Unchecked, each reads the clock, as it always has.
class SeedsDialog : public QDialog {
  Q_OBJECT
 public:
  SeedsDialog(const SeedRecord& seeds, QWidget* parent);

  // The choice, once accepted.
  std::optional<std::uint32_t> NextFill() const { return nextFill_; }
  std::optional<std::uint32_t> NextRun() const { return nextRun_; }

  void accept() override;

 private:
  struct Row {
    QCheckBox* fixed;
    QLineEdit* seed;
  };
  Row AddRow(const QString& label, const std::optional<std::uint32_t>& next,
             const std::optional<std::uint32_t>& last, const char* name);
  // The row's seed, or why it is not one.
  bool Read(const Row& row, std::optional<std::uint32_t>& seed, const QString& what);

  Row fill_, run_;
  QLabel* problem_;
  std::optional<std::uint32_t> nextFill_, nextRun_;
};

}  // namespace vellorin::ui
