# Extracts the translatable texts of every folder whose code shows text to a user (tests excluded)
# with lupdate into a temporary file and checks each against the catalogues the viewer installs.
# Texts handed to a fixed-context helper (lobbyText("...")), defined in the file or in a header it
# includes, are extracted too: the checker's "prepare" step turns those calls into QT_TRANSLATE_NOOP in a
# mirror of the sources.
# Variables: SOURCE_DIR, WORK_DIR, LUPDATE, CHECKER, ALLOWED, CATALOGUES (';'-separated .ts files),
# FOLDERS (optional: the folders below SOURCE_DIR to extract instead of the viewer's),
# PROOFS (optional: "context|source|file" entries; with that entry read as unfinished the check must fail
# naming the text in that file, which proves it sees texts written that way).
set(folders platform/ux framework services modules host update)
if(FOLDERS)
  set(folders ${FOLDERS})
endif()
file(REMOVE_RECURSE ${WORK_DIR}/mirror)
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CHECKER} prepare ${SOURCE_DIR} ${WORK_DIR}/mirror ${WORK_DIR}/sources.lst ${folders}
  RESULT_VARIABLE prepare_result)
if(NOT prepare_result EQUAL 0)
  message(FATAL_ERROR "preparing the sources failed (${prepare_result})")
endif()

# Public headers of every library, so that lupdate resolves the classes of out-of-line members.
file(GLOB_RECURSE headers LIST_DIRECTORIES false
  ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/framework/*.h ${SOURCE_DIR}/services/*.h ${SOURCE_DIR}/engine/*.h
  ${SOURCE_DIR}/modules/*.h ${SOURCE_DIR}/host/*.h ${SOURCE_DIR}/update/*.h)
set(include_args)
foreach(header IN LISTS headers)
  if(header MATCHES "/tests/")
    continue()
  endif()
  get_filename_component(dir ${header} DIRECTORY)
  if(dir MATCHES "^(.*)/include(/.*)?$")
    set(dir ${CMAKE_MATCH_1}/include)
  endif()
  list(APPEND include_args -I${dir})
endforeach()
list(REMOVE_DUPLICATES include_args)

file(REMOVE ${WORK_DIR}/extracted.ts)
execute_process(COMMAND ${LUPDATE} -silent -locations absolute ${include_args} @${WORK_DIR}/sources.lst
  -ts ${WORK_DIR}/extracted.ts RESULT_VARIABLE extract_result OUTPUT_VARIABLE extract_output ERROR_VARIABLE extract_output)
if(NOT extract_result EQUAL 0 OR NOT EXISTS ${WORK_DIR}/extracted.ts)
  message(FATAL_ERROR "lupdate failed (${extract_result}):\n${extract_output}")
endif()
execute_process(COMMAND ${CHECKER} check ${WORK_DIR}/extracted.ts ${ALLOWED} ${WORK_DIR}/mirror ${CATALOGUES}
  RESULT_VARIABLE check_result)
if(NOT check_result EQUAL 0)
  message(FATAL_ERROR "texts without a finished zh_CN translation, or the extraction blind to texts (see above)")
endif()

foreach(proof IN LISTS PROOFS)
  string(REPLACE "|" ";" fields "${proof}")
  list(GET fields 0 context)
  list(GET fields 1 source)
  list(GET fields 2 file)
  execute_process(COMMAND ${CHECKER} check --unfinished "${context}\t${source}" ${WORK_DIR}/extracted.ts ${ALLOWED}
    ${WORK_DIR}/mirror ${CATALOGUES} RESULT_VARIABLE proof_result OUTPUT_VARIABLE proof_output)
  string(FIND "${proof_output}" "missing translation: [${context}] \"${source}\" in ${file}:" at)
  if(NOT proof_result EQUAL 1 OR at LESS 0)
    message(FATAL_ERROR "the check does not see [${context}] \"${source}\" in ${file}:\n${proof_output}")
  endif()
endforeach()
