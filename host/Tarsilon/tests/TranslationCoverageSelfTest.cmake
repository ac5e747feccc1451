# Runs the translation check on a fixture folder whose texts reach translate through file-local helpers
# and expects it to fail naming exactly the texts without a finished translation, with their file.
# Variables: SOURCE_DIR (the fixture), WORK_DIR, LUPDATE, CHECKER, SCRIPT (TranslationCoverage.cmake).
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DWORK_DIR=${WORK_DIR} -DFOLDERS=src
  -DLUPDATE=${LUPDATE} -DCHECKER=${CHECKER} -DALLOWED=${SOURCE_DIR}/untranslated.txt
  -DCATALOGUES=${SOURCE_DIR}/Fixture_zh_CN.ts -P ${SCRIPT}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed with texts missing")
endif()
foreach(expected
    "missing translation: [LiteralContext] \"Opening completed.\" in src/Helpers.cpp:30"
    "missing translation: [ConstantContext] \"Through a constant\" in src/Helpers.cpp:31"
    "missing translation: [DirectContext] \"Direct text\" in src/Helpers.cpp:34"
    "3 of 6 texts without a finished translation")
  string(FIND "${out}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "expected: ${expected}")
  endif()
endforeach()
# A member call of the same name is no helper call.
string(FIND "${out}" "A member call" at)
if(at GREATER_EQUAL 0)
  message(FATAL_ERROR "a member tr() call was taken for the helper")
endif()
