# The page tests: the real page in Chromium's headless shell under the window's content security policy.
# They need the fonts that cmake/page.cmake copies into ui/fonts/, so they run after the build.
find_program(VINTRELA_NODE node REQUIRED)
file(GLOB VINTRELA_PAGE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/page/*.test.mjs)
# One CTest entry per top-level block of a file (its describe or test), so that they run side by
# side: `ctest -R page/controls` runs one file, `ctest -R "page/controls: Enter"` one block. Each
# entry starts its own browser. The limit only ends a hung block; a loaded machine takes many
# times an idle one's time.
foreach(file ${VINTRELA_PAGE_TESTS})
  get_filename_component(name ${file} NAME_WE)
  file(STRINGS ${file} top_lines REGEX "^(describe|test)\\(")
  set(blocks "")
  foreach(line IN LISTS top_lines)
    if(NOT line MATCHES "^(describe|test)\\(\"([^\"]+)\"")
      message(FATAL_ERROR "${file}: a top-level block must start with its name in double quotes "
        "on its first line, so that it gets a test entry: ${line}")
    endif()
    list(APPEND blocks "${CMAKE_MATCH_2}")
  endforeach()
  if(NOT blocks)
    message(FATAL_ERROR "${file} has no top-level describe or test")
  endif()
  foreach(block IN LISTS blocks)
    # The block's name as a whole-name pattern: the runner matches it against every test's name,
    # and a matching block runs all of its tests.
    string(REGEX REPLACE "([][.*+?^$(){}|\\])" "\\\\\\1" pattern "${block}")
    add_test(NAME "page/${name}: ${block}"
      COMMAND ${VINTRELA_NODE} --test "--test-name-pattern=^${pattern}$" ${file}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    # A name that matched nothing would pass with no test run.
    set_tests_properties("page/${name}: ${block}" PROPERTIES LABELS page TIMEOUT 1200
      FAIL_REGULAR_EXPRESSION "# pass 0\n")
  endforeach()
endforeach()
