# Extracts the translatable texts of host/ and modules/ (tests excluded) with lupdate into a
# temporary file and checks each against the host's catalogue.
# Variables: SOURCE_DIR, WORK_DIR, LUPDATE, CHECKER, CATALOGUE, ALLOWED.
file(GLOB_RECURSE sources
  ${SOURCE_DIR}/host/*.cpp ${SOURCE_DIR}/host/*.h
  ${SOURCE_DIR}/modules/*.cpp ${SOURCE_DIR}/modules/*.h)
list(FILTER sources EXCLUDE REGEX "/tests/")
file(MAKE_DIRECTORY ${WORK_DIR})
string(REPLACE ";" "\n" listing "${sources}")
file(WRITE ${WORK_DIR}/sources.lst "${listing}\n")
file(REMOVE ${WORK_DIR}/extracted.ts)
execute_process(COMMAND ${LUPDATE} -silent -locations none @${WORK_DIR}/sources.lst -ts ${WORK_DIR}/extracted.ts
  RESULT_VARIABLE extract_result)
if(NOT extract_result EQUAL 0 OR NOT EXISTS ${WORK_DIR}/extracted.ts)
  message(FATAL_ERROR "lupdate failed (${extract_result})")
endif()
execute_process(COMMAND ${CHECKER} ${WORK_DIR}/extracted.ts ${CATALOGUE} ${ALLOWED} RESULT_VARIABLE check_result)
if(NOT check_result EQUAL 0)
  message(FATAL_ERROR "texts without a finished zh_CN translation (see above)")
endif()
