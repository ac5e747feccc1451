# Runs the translation check on a fixture folder whose texts reach translate through helpers (in the file
# or in a header it includes) and expects it to fail naming exactly the texts without a finished
# translation, with their file; then, with every text translated, to fail still for the catalogue entry
# that no source shows.
# Variables: SOURCE_DIR (the fixture), WORK_DIR, LUPDATE, CHECKER, SCRIPT (TranslationCoverage.cmake).
function(run_check catalogues out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DWORK_DIR=${WORK_DIR} -DFOLDERS=src
    -DLUPDATE=${LUPDATE} -DCHECKER=${CHECKER} -DALLOWED=${SOURCE_DIR}/untranslated.txt
    "-DCATALOGUES=${catalogues}" -P ${SCRIPT}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}")
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${out}" PARENT_SCOPE)
endfunction()

function(expect_lines output)
  foreach(expected IN LISTS ARGN)
    string(FIND "${output}" "${expected}" at)
    if(at LESS 0)
      message(FATAL_ERROR "expected: ${expected}")
    endif()
  endforeach()
endfunction()

run_check("${SOURCE_DIR}/Fixture_zh_CN.ts" result out)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed with texts missing")
endif()
expect_lines("${out}"
  "missing translation: [LiteralContext] \"Opening completed.\" in src/Helpers.cpp:30"
  "missing translation: [ConstantContext] \"Through a constant\" in src/Helpers.cpp:31"
  "missing translation: [DirectContext] \"Direct text\" in src/Helpers.cpp:34"
  "missing translation: [HeaderContext] \"Remove from Recent\" in src/UsesHeader.cpp:9"
  "4 of 8 texts without a finished translation")
# A member call of the same name is no helper call.
string(FIND "${out}" "A member call" at)
if(at GREATER_EQUAL 0)
  message(FATAL_ERROR "a member tr() call was taken for the helper")
endif()

# Everything translated; the catalogue keeps a text that no source shows any more.
run_check("${SOURCE_DIR}/Fixture_zh_CN.ts;${SOURCE_DIR}/Completion_zh_CN.ts" result out)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed with a catalogue entry the extraction does not see")
endif()
expect_lines("${out}"
  "0 of 8 texts without a finished translation"
  "not in the sources: [GoneContext] \"Removed from the code\""
  "1 of the catalogues' 8 entries not among the extracted texts (at most 0 tolerated)")
