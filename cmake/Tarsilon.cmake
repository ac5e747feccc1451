# Helper functions shared by every target of the project.

# tarsilon_add_library(Name [SHARED|STATIC|INTERFACE] SOURCES ... [PUBLIC_LINK ...] [PRIVATE_LINK ...]
#                      [TESTS test sources ...] [TEST_LINK ...] [TEST_LABELS ...])
# Public headers live in <folder>/include. TESTS builds one test executable "<Name>Tests"
# linked against the library, the test support main and TEST_LINK.
function(tarsilon_add_library name)
  cmake_parse_arguments(A "SHARED;STATIC;INTERFACE" "" "SOURCES;PUBLIC_LINK;PRIVATE_LINK;TESTS;TEST_LINK;TEST_LABELS" ${ARGN})
  if(A_INTERFACE)
    add_library(${name} INTERFACE)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
      target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_link_libraries(${name} INTERFACE ${A_PUBLIC_LINK})
  else()
    if(A_STATIC)
      add_library(${name} STATIC ${A_SOURCES})
    else()
      add_library(${name} SHARED ${A_SOURCES})
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
      target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_PUBLIC_LINK} PRIVATE ${A_PRIVATE_LINK})
    string(TOUPPER ${name} upper)
    target_compile_definitions(${name} PRIVATE ${upper}_LIBRARY)
  endif()
  if(A_TESTS AND TARSILON_BUILD_TESTS)
    tarsilon_add_test(${name}Tests SOURCES ${A_TESTS} LINK ${name} ${A_TEST_LINK} LABELS ${A_TEST_LABELS})
  endif()
endfunction()

# The wrapper of a test command that needs no X server: a temporary folder of its own, as every test program has.
set(TARSILON_PRIVATE_TMPDIR ${CMAKE_SOURCE_DIR}/tests/support/run-in-private-tmpdir.sh)

# tarsilon_add_test(Name SOURCES ... [LINK ...] [LABELS ...] [NO_MAIN] [KEYRING] [TIMEOUT s])
# A GoogleTest executable run by ctest as one test. Unless NO_MAIN, it uses the shared main
# that gives every run fresh per-user and machine folders and a QApplication. KEYRING runs it under a
# session bus and an unlocked keyring of its own as well (tests/support/run-with-keyring.sh).
function(tarsilon_add_test name)
  if(NOT TARSILON_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "NO_MAIN;KEYRING" "TIMEOUT" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TARSILON_TEST_BIN_DIR})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${A_LINK} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${A_LINK} TarsilonTestMain)
  endif()
  target_compile_definitions(${name} PRIVATE
    TARSILON_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    TARSILON_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TARSILON_BIN_DIR="${TARSILON_BIN_DIR}"
    TARSILON_TEST_BIN_DIR="${TARSILON_TEST_BIN_DIR}"
    TARSILON_ARTIFACT_DIR="${TARSILON_ARTIFACT_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set(command $<TARGET_FILE:${name}>)
  if(A_KEYRING)
    set(command ${CMAKE_SOURCE_DIR}/tests/support/run-with-keyring.sh ${command})
    list(APPEND A_LABELS keyring)
  endif()
  tarsilon_add_display_test(NAME ${name} COMMAND ${command} TIMEOUT ${A_TIMEOUT} LABELS ${A_LABELS})
endfunction()

# tarsilon_add_display_test(NAME name COMMAND command [args...] [TWO_SCREENS] [WINDOW_MANAGER] [TIMEOUT s]
#                           [LABELS ...])
# Registers a ctest entry that runs on an X server of its own (tests/support/run-on-display.sh), with a
# window manager on it when asked.
function(tarsilon_add_display_test)
  cmake_parse_arguments(A "TWO_SCREENS;WINDOW_MANAGER" "NAME;TIMEOUT" "COMMAND;LABELS" ${ARGN})
  set(wrapper ${CMAKE_SOURCE_DIR}/tests/support/run-on-display.sh)
  if(A_TWO_SCREENS)
    list(APPEND wrapper --two-screens)
  endif()
  if(A_WINDOW_MANAGER)
    list(APPEND wrapper --window-manager)
  endif()
  add_test(NAME ${A_NAME} COMMAND ${wrapper} ${A_COMMAND})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  # The timeout also orders a parallel run: ctest starts the costliest programs first, so the long
  # end-to-end programs (registered last) do not run alone at the end of a run on few cores. Costs
  # measured by an earlier run in the same build tree take precedence.
  set_tests_properties(${A_NAME} PROPERTIES TIMEOUT ${A_TIMEOUT} COST ${A_TIMEOUT} LABELS "${A_LABELS}")
  tarsilon_test_watchdog(${A_NAME} ${A_TIMEOUT})
endfunction()

# tarsilon_test_watchdog(Test timeout): the bound of the shared test main's watchdog for one test case
# (TARSILON_TEST_TIMEOUT, tests/support/TestWatchdog.h), three quarters of the program's ctest timeout, so
# that a hanging test is named, with its stacks, before ctest ends the program; a program given a long
# timeout for its long cases (on two cores an end-to-end case may take minutes) gives them as long. A later
# ENVIRONMENT of the test must be appended (set_property(TEST ... APPEND PROPERTY ENVIRONMENT ...)).
function(tarsilon_test_watchdog test timeout)
  math(EXPR bound "${timeout} * 3 / 4")
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT TARSILON_TEST_TIMEOUT=${bound})
endfunction()

# tarsilon_uses_generated_models(Test...): the tests open the generated load models
# (tests/support/GeneratedModels.h), which the fixture entry GeneratedModels writes once per run before them.
function(tarsilon_uses_generated_models)
  set_property(TEST ${ARGN} APPEND PROPERTY FIXTURES_REQUIRED GeneratedModels)
endfunction()

# tarsilon_write_if_changed(path text): writes text to path unless the file holds it already, so that what
# depends on the file is not rebuilt.
function(tarsilon_write_if_changed path text)
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT "${old}" STREQUAL "${text}")
    file(WRITE ${path} "${text}")
  endif()
endfunction()

# tarsilon_splice_script(script output fragment...): writes output, the sh script with the text of each
# fragment in place of the line that sources it (. "$(dirname -- "$0")/<fragment's name>"), so that the copy
# runs on its own. Configuring runs again when the script or a fragment changes.
function(tarsilon_splice_script script output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script} ${ARGN})
  file(READ ${script} text)
  foreach(fragment ${ARGN})
    get_filename_component(name ${fragment} NAME)
    set(line ". \"$(dirname -- \"$0\")/${name}\"\n")
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${script} does not source ${name}")
    endif()
    file(READ ${fragment} fragment_text)
    string(REPLACE "${line}" "${fragment_text}" text "${text}")
  endforeach()
  tarsilon_write_if_changed(${output} "${text}")
endfunction()

# tarsilon_add_module(Name CORE|PLUGIN SOURCES ... [LINK ...])
# A Qt plug-in module lib<Name>.so in bin/Modules/Core or bin/Modules/Plugins.
function(tarsilon_add_module name)
  cmake_parse_arguments(A "CORE;PLUGIN" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  if(A_CORE)
    set(dir ${TARSILON_BIN_DIR}/Modules/Core)
  else()
    set(dir ${TARSILON_BIN_DIR}/Modules/Plugins)
  endif()
  # Hidden symbols: classes of one module never interpose another module's classes of the same name.
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${dir} PREFIX "lib"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_LINK})
  tarsilon_viewer_part(${name})
endfunction()

# tarsilon_viewer_part(Target ...): the targets join TarsilonViewer, the target scripts/run.sh builds
# (the host, its modules, plug-ins and resources, without tests or benchmarks).
function(tarsilon_viewer_part)
  set_property(GLOBAL APPEND PROPERTY TARSILON_VIEWER_TARGETS ${ARGN})
endfunction()

# tarsilon_add_bench(Name SOURCES ... [LINK ...]): a Google Benchmark executable in bin/bench.
function(tarsilon_add_bench name)
  if(NOT TARSILON_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${A_LINK} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/support)
endfunction()

# Update service: built-in addresses and keys, the defaults of the [Update] settings. The default
# hosts never resolve; the secret is supplied with a release build and is empty in the repository.
set(TARSILON_UPDATE_SERVICE_URL "https://update.tarsilon.invalid" CACHE STRING "Update service URL")
set(TARSILON_UPDATE_TEST_SERVICE_URL "https://update-test.tarsilon.invalid" CACHE STRING "Update test-service URL")
set(TARSILON_UPDATE_HELP_SITE_HOST "help.tarsilon.invalid" CACHE STRING "Help-site host of the update dialogs")
set(TARSILON_UPDATE_APP_KEY "q7wz3m5pkx2d" CACHE STRING "App key of the update service")
set(TARSILON_UPDATE_APP_SECRET "" CACHE STRING "App secret of the update service")

# tarsilon_add_fuzz(Name SOURCES ... [LINK ...]): a libFuzzer target in fuzz/, built only in the
# fuzz tree (TARSILON_FUZZ, see scripts/fuzz.sh). Its corpus seeds live in <folder>/fuzz/<Name>/.
function(tarsilon_add_fuzz name)
  if(NOT TARSILON_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${A_LINK})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY TARSILON_FUZZ_TARGETS ${name})
endfunction()

# tarsilon_add_keyring_test(Name SOURCES ... [LINK ...] [LABELS ...])
# A GoogleTest executable with the shared main, run under a session bus and an unlocked keyring of
# its own (tests/support/run-with-keyring.sh).
function(tarsilon_add_keyring_test name)
  if(NOT TARSILON_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TARSILON_TEST_BIN_DIR})
  target_link_libraries(${name} PRIVATE ${A_LINK} TarsilonTestMain)
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/run-with-keyring.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 COST 120 LABELS "keyring;${A_LABELS}")
  tarsilon_test_watchdog(${name} 120)
endfunction()

# Sets out to ON when the sources of target compile against Qt Widgets: when Qt5::Widgets is among the
# libraries named by property (LINK_LIBRARIES of the target itself), directly or through the interface of
# a library named there.
function(tarsilon_sees_qt_widgets target property out)
  get_target_property(links ${target} ${property})
  foreach(link ${links})
    if(link STREQUAL "Qt5::Widgets" OR link STREQUAL "Qt::Widgets")
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${link} AND NOT link MATCHES "^Qt")
      get_target_property(type ${link} TYPE)
      if(NOT type STREQUAL "UTILITY")
        tarsilon_sees_qt_widgets(${link} INTERFACE_LINK_LIBRARIES found)
        if(found)
          set(${out} ON PARENT_SCOPE)
          return()
        endif()
      endif()
    endif()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# Run once every target exists, over the targets under dir:
# - AUTOMOC goes off where the sources (and the headers beside them) declare no moc class and include no
#   moc output: such a target would only pay for an empty moc step that also waits for all its
#   dependencies to be built; where it stays on, moc runs without the compiler's include folders;
# - a target of the interface code that sees Qt Widgets and has no precompiled header of its own uses the
#   shared one;
# - the sources listed in TARSILON_UNITY_EXCLUDED (paths below the source root) are compiled alone.
function(tarsilon_finish_targets dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(automoc ${target} AUTOMOC)
    set(needs_moc OFF)
    foreach(source ${sources})
      if(source MATCHES "\\$<")
        set(needs_moc ON) # objects of another target: leave the target as it is
        continue()
      endif()
      if(NOT source MATCHES "\\.(cpp|h|hpp)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${source})
        set(source ${source_dir}/${source})
      endif()
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
      if(relative IN_LIST TARSILON_UNITY_EXCLUDED)
        set_source_files_properties(${source} DIRECTORY ${source_dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
      if(needs_moc OR NOT automoc)
        continue()
      endif()
      get_filename_component(folder ${source} DIRECTORY)
      get_filename_component(stem ${source} NAME_WE)
      foreach(file ${source} ${folder}/${stem}.h ${folder}/${stem}.hpp ${folder}/${stem}_p.h)
        if(EXISTS ${file})
          file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|\\.moc[\">]|moc_" LIMIT_COUNT 1)
          if(hits)
            set(needs_moc ON)
            break()
          endif()
        endif()
      endforeach()
    endforeach()
    get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
    set(sees_widgets OFF)
    # The engine's sources are not written against Qt's keyword macros (forever, emit, ...).
    file(RELATIVE_PATH relative_dir ${CMAKE_SOURCE_DIR} ${source_dir})
    if(TARGET TarsilonQtPch_default AND NOT own_pch AND NOT relative_dir MATCHES "^(engine|platform/hexar)(/|$)")
      tarsilon_sees_qt_widgets(${target} LINK_LIBRARIES sees_widgets)
    endif()
    if(sees_widgets)
      get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
      if(NOT visibility STREQUAL "hidden")
        set(visibility default)
      endif()
      target_precompile_headers(${target} REUSE_FROM TarsilonQtPch_${visibility})
    endif()
    if(automoc AND NOT needs_moc)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    elseif(automoc AND TARSILON_AUTOMOC_EXECUTABLE)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${TARSILON_AUTOMOC_EXECUTABLE})
    endif()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    tarsilon_finish_targets(${child})
  endforeach()
endfunction()

# tarsilon_qt_catalogue(VAR language): VAR is the path of Qt's own compiled catalogue "qtbase_<language>.qm"
# (Debian's qttranslations5-l10n, installed by scripts/bootstrap.sh); programs carry it in their resources.
function(tarsilon_qt_catalogue var language)
  if(NOT TARSILON_QT_TRANSLATIONS_DIR)
    get_target_property(qmake Qt5::qmake IMPORTED_LOCATION)
    execute_process(COMMAND ${qmake} -query QT_INSTALL_TRANSLATIONS OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(TARSILON_QT_TRANSLATIONS_DIR "${dir}" CACHE PATH "Folder of Qt's own compiled catalogues")
  endif()
  set(file ${TARSILON_QT_TRANSLATIONS_DIR}/qtbase_${language}.qm)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "Qt's catalogue ${file} is missing: install qttranslations5-l10n (scripts/bootstrap.sh)")
  endif()
  set(${var} ${file} PARENT_SCOPE)
endfunction()
