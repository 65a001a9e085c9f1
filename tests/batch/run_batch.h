#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "output/result_tables.h"

namespace vellorin::batch {

struct Outcome {
  int exitCode;
  QString out, err;
};

// The model settings' fields of a row of today's model, every group demanding `demand`.
inline QString TodaysSettingFields(const QString& demand) {
  return QString("500,500,3,0.75,\"1,1,1\",moore,1,\"%1,%1,%1\",destination,on,on,250000,never").arg(demand);
}

// The fields of one CSV row, quotes undone.
inline QStringList CsvFields(const QString& row) {
  const std::string line = row.toStdString() + "\n";
  std::size_t offset = 0;
  QStringList fields;
  for (const std::string& field : output::NextCsvRecord(line, offset).value_or(std::vector<std::string>{}))
    fields << QString::fromStdString(field);
  return fields;
}

// Runs the vellorin-batch executable to its end.
inline Outcome RunBatch(const QStringList& arguments) {
  QProcess process;
  process.start(VELLORIN_BATCH_EXE, arguments);
  EXPECT_TRUE(process.waitForFinished(300'000));
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace vellorin::batch
