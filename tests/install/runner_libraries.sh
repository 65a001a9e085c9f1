#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# The runner goes to cluster nodes that have no Qt, X11 or fontconfig: it may need nothing
# beyond the C/C++ runtime, libpng and zlib. Usage: runner_libraries.sh VELLORIN_BATCH
set -euo pipefail
batch=$1
allowed='^(linux-vdso\.so|libpng16\.so|libz\.so|libstdc\+\+\.so|libm\.so|libgcc_s\.so|libc\.so|ld-linux-x86-64\.so)'
needed=$(ldd "$batch" | awk '{print $1}' | sed 's|.*/||')
echo "$needed"
extra=$(grep -Ev "$allowed" <<<"$needed" || true)
if [ -n "$extra" ]; then
  echo "FAILED: vellorin-batch needs libraries a cluster node may not have:"
  echo "$extra"
  exit 1
fi
echo "vellorin-batch needs only the C/C++ runtime, libpng and zlib"
