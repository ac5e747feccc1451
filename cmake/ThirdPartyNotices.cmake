# tarsilon_third_party_notices(TARGET target OUTPUT folder LIBRARIES "<library>|<Debian package>" ...)
# Fills `folder` (ThirdPartyReadme/ beside the executable, so also the setup package's payload) with the
# notices and licence terms of the libraries the programs use, as Debian ships them: each package's
# copyright file as <package>/copyright, the texts those files refer to under /usr/share/common-licenses as
# common-licenses/<name>, and README.txt listing library, package, version and file. The configure step
# stops, naming the package, when a copyright file is missing. A package whose copyright file equals one
# listed before it points to that one instead of a second copy. The copies are made at build time by
# `target` and follow the installed files.
function(tarsilon_third_party_notices)
  cmake_parse_arguments(A "" "TARGET;OUTPUT" "LIBRARIES" ${ARGN})
  set(doc_root /usr/share/doc)
  set(licence_root /usr/share/common-licenses)
  set(sources)
  set(outputs)
  set(licences)
  set(seen_hashes)
  set(rows)
  foreach(entry ${A_LIBRARIES})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 library)
    list(GET parts 1 package)
    set(copyright ${doc_root}/${package}/copyright)
    if(NOT EXISTS ${copyright})
      message(FATAL_ERROR "The copyright file of the Debian package ${package} (${library}) is missing: "
                          "${copyright}. Install ${package} (scripts/bootstrap.sh).")
    endif()
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
      OUTPUT_VARIABLE version RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR version STREQUAL "")
      set(version "-")
    endif()
    file(SHA256 ${copyright} hash)
    list(FIND seen_hashes ${hash} seen)
    if(seen EQUAL -1)
      list(APPEND seen_hashes ${hash})
      set(hash_${hash} ${package})
      file(REAL_PATH ${copyright} real)
      list(APPEND sources ${real})
      list(APPEND outputs ${A_OUTPUT}/${package}/copyright)
      set(file ${package}/copyright)
      file(STRINGS ${copyright} references REGEX "${licence_root}/")
      foreach(line ${references})
        string(REGEX MATCHALL "${licence_root}/[A-Za-z0-9_+-]+(\\.[0-9]+)*" found "${line}")
        foreach(path ${found})
          get_filename_component(name ${path} NAME)
          list(APPEND licences ${name})
        endforeach()
      endforeach()
    else()
      set(file ${hash_${hash}}/copyright)
    endif()
    string(APPEND rows "${library}\n    Debian package ${package} ${version}: ${file}\n")
  endforeach()

  list(REMOVE_DUPLICATES licences)
  list(SORT licences)
  foreach(name ${licences})
    if(NOT EXISTS ${licence_root}/${name})
      message(FATAL_ERROR "The licence text ${licence_root}/${name} that a copyright file refers to is missing: "
                          "install base-files.")
    endif()
    file(REAL_PATH ${licence_root}/${name} real)
    list(APPEND sources ${real})
    list(APPEND outputs ${A_OUTPUT}/common-licenses/${name})
  endforeach()

  set(readme ${CMAKE_CURRENT_BINARY_DIR}/ThirdPartyReadme/README.txt)
  list(JOIN licences ", " licence_list)
  file(CONFIGURE OUTPUT ${readme} CONTENT "Third-party software in ${PROJECT_NAME} ${PROJECT_VERSION}

${PROJECT_NAME} uses the libraries below, as built by Debian. The folder named after each Debian package
holds that package's copyright file: the copyright notices and licence terms of the library. The licence
texts those files refer to (${licence_list}) are in the folder common-licenses.

${rows}" @ONLY)
  list(APPEND sources ${readme})
  list(APPEND outputs ${A_OUTPUT}/README.txt)

  set(commands)
  foreach(source output IN ZIP_LISTS sources outputs)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${output})
  endforeach()
  # A file of an earlier list that is no longer listed goes: the folder holds exactly these.
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${A_OUTPUT}
    ${commands}
    DEPENDS ${sources}
    COMMENT "Third-party notices in ${A_OUTPUT}"
    VERBATIM)
  add_custom_target(${A_TARGET} ALL DEPENDS ${outputs})
  set_property(GLOBAL PROPERTY TARSILON_THIRD_PARTY_NOTICE_FILES ${outputs})
endfunction()
