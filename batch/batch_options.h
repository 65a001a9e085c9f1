#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace vellorin::batch {

struct BatchOptions {
  std::vector<std::uint32_t> seeds;
  int frames = 999;
  int threshold = 0;
  QString imagePath;
};

// Either options to run with, or a one-line reason they are wrong (exit status 2), or
// a text to print before exiting 0 (help, version).
struct ParseResult {
  std::optional<BatchOptions> options;
  QString error;
  QString message;
};

ParseResult ParseBatchOptions(const QStringList& arguments);

}  // namespace vellorin::batch
