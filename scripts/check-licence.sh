#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every source file the project keeps names its licence (an SPDX line near its top), and the
# licence's text stands at the root. Lists the files that do not; exit 1 when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
grep -q "Apache License" LICENSE && grep -q "Version 2.0, January 2004" LICENSE || { echo "LICENSE is not the Apache License 2.0"; exit 1; }
missing=0
while IFS= read -r file; do
  case "$file" in
    *.cpp | *.h | *.js | *.mjs | *.py | *.sh | *.sbatch | *.cmake | *.css | */CMakeLists.txt | CMakeLists.txt | Makefile | .ci/run) ;;
    *) continue ;;
  esac
  head -n 3 "$file" | grep -q "SPDX-License-Identifier: Apache-2.0" || { echo "no licence line: $file"; missing=1; }
done < <(git ls-files 2>/dev/null || find . -type f -not -path "./build*" -printf '%P\n')
exit "$missing"
