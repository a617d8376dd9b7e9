# A real run of "zevrik --test-portal" in a folder holding a damaged disc image
# under the name the self-test expects to be absent ("nonexistent.cue"): a
# 60 MiB file without a readable disc counts as a raw image and is verified,
# so the self-test has to fail with its own line and a non-zero exit code.
# Expects ZEVRIK (the program) and WORK (a scratch folder).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND truncate -s 62914560 "${WORK}/nonexistent.cue" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "could not create the damaged disc image")
endif()
execute_process(COMMAND "${ZEVRIK}" --test-portal WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE "${WORK}/nonexistent.cue")
if(code EQUAL 0)
  message(FATAL_ERROR "--test-portal passed with a verified nonexistent.cue:\n${out}\n${err}")
endif()
if(NOT err MATCHES "\\[FAIL\\] Nonexistent disc reported as verified\\.\n")
  message(FATAL_ERROR "missing failure line (exit ${code}):\n${out}\n${err}")
endif()
if(out MATCHES "\\[PASS\\]")
  message(FATAL_ERROR "a pass line came with the failure:\n${out}")
endif()
