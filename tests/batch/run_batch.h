#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace vellorin::batch {

struct Outcome {
  int exitCode;
  QString out, err;
};

// Runs the vellorin-batch executable to its end.
inline Outcome RunBatch(const QStringList& arguments) {
  QProcess process;
  process.start(VELLORIN_BATCH_EXE, arguments);
  EXPECT_TRUE(process.waitForFinished(300'000));
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace vellorin::batch
