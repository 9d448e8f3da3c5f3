# The page's display font. Its two WOFF2 subsets come from the npm package
# @fontsource-variable/unbounded (tools/install-deps.sh runs `npm ci`) and are copied into
# ui/fonts/ under the names style.css uses; they are build output, not part of the sources.

set(VINTRELA_FONT_SOURCE_DIR ${PROJECT_SOURCE_DIR}/node_modules/@fontsource-variable/unbounded/files)
set(VINTRELA_PAGE_FONT_DIR ${PROJECT_SOURCE_DIR}/ui/fonts)
set(VINTRELA_PAGE_FONT_NAMES
  unbounded-latin-wght-normal.woff2
  unbounded-cyrillic-wght-normal.woff2)

set(VINTRELA_PAGE_FONTS "")
foreach(name ${VINTRELA_PAGE_FONT_NAMES})
  if(NOT EXISTS ${VINTRELA_FONT_SOURCE_DIR}/${name})
    message(FATAL_ERROR
      "The page font ${name} is missing from ${VINTRELA_FONT_SOURCE_DIR}: node_modules is not "
      "installed. Run tools/install-deps.sh (or `npm ci` in ${PROJECT_SOURCE_DIR}) first.")
  endif()
  add_custom_command(
    OUTPUT ${VINTRELA_PAGE_FONT_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VINTRELA_PAGE_FONT_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${VINTRELA_FONT_SOURCE_DIR}/${name} ${VINTRELA_PAGE_FONT_DIR}/${name}
    DEPENDS ${VINTRELA_FONT_SOURCE_DIR}/${name}
    COMMENT "Copying the page font ${name}"
    VERBATIM)
  list(APPEND VINTRELA_PAGE_FONTS ${VINTRELA_PAGE_FONT_DIR}/${name})
endforeach()

# Whatever packs the page (the asset store) depends on this target.
add_custom_target(vintrela_page_fonts ALL DEPENDS ${VINTRELA_PAGE_FONTS})
