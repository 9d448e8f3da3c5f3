# The page tests: the real page in headless chromium under the window's content security policy.
# They need the fonts that cmake/page.cmake copies into ui/fonts/, so they run after the build.
find_program(VINTRELA_NODE node REQUIRED)
file(GLOB VINTRELA_PAGE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/page/*.test.mjs)
add_test(NAME page
  COMMAND ${VINTRELA_NODE} --test ${VINTRELA_PAGE_TESTS}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(page PROPERTIES LABELS page TIMEOUT 900)
