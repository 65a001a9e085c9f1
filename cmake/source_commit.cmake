# SPDX-License-Identifier: Apache-2.0
# Writes OUT (a header) with the source tree's commit, rewriting it only when it changed, so
# that --version names the commit the programs were built from, not the one configured.
execute_process(COMMAND git -C ${SOURCE} describe --always --dirty --abbrev=40
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit "unknown (not built from a git checkout)")
endif()
set(text "#pragma once\n#define VELLORIN_SOURCE_COMMIT \"${commit}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
