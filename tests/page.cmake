# The page tests: the real page in headless chromium under the window's content security policy.
# They need the fonts that cmake/page.cmake copies into ui/fonts/, so they run after the build.
find_program(VINTRELA_NODE node REQUIRED)
file(GLOB VINTRELA_PAGE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/page/*.test.mjs)
# One CTest entry per file, so that the files run side by side: `ctest -R page/controls` runs one.
# Each file starts its own browser. The limit only ends a hung file; a loaded machine takes many
# times an idle one's time.
foreach(file ${VINTRELA_PAGE_TESTS})
  get_filename_component(name ${file} NAME_WE)
  add_test(NAME page/${name}
    COMMAND ${VINTRELA_NODE} --test ${file}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(page/${name} PROPERTIES LABELS page TIMEOUT 1200)
endforeach()
