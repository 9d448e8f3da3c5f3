# The embedded page and the program's icon.
#
# The six page files (ui/ and the fonts that cmake/page.cmake copies into ui/fonts/) are
# compressed to brotli streams and the two script hashes written to page_hashes.h
# (tools/pack_page.sh); an assembler file embeds the streams and icons/icon.ico. Nothing of the
# page is unpacked at run time: the shell decodes each stream when it serves it.

set(VINTRELA_PAGE_DIR ${PROJECT_SOURCE_DIR}/ui)
set(VINTRELA_PAGE_PACK_DIR ${CMAKE_BINARY_DIR}/page)
set(VINTRELA_PAGE_HASH_HEADER ${CMAKE_BINARY_DIR}/generated/page_hashes.h)
set(VINTRELA_ICON_FILE ${PROJECT_SOURCE_DIR}/icons/icon.ico)

set(page_files index.html app.js i18n.js style.css)
foreach(name ${VINTRELA_PAGE_FONT_NAMES})
  list(APPEND page_files fonts/${name})
endforeach()
set(page_inputs "")
set(page_streams "")
foreach(f ${page_files})
  list(APPEND page_inputs ${VINTRELA_PAGE_DIR}/${f})
  list(APPEND page_streams ${VINTRELA_PAGE_PACK_DIR}/${f}.br)
endforeach()

add_custom_command(
  OUTPUT ${page_streams} ${VINTRELA_PAGE_HASH_HEADER}
  COMMAND ${PROJECT_SOURCE_DIR}/tools/pack_page.sh
          ${VINTRELA_PAGE_PACK_DIR} ${VINTRELA_PAGE_HASH_HEADER} ${VINTRELA_PAGE_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/pack_page.sh ${page_inputs} vintrela_page_fonts
  COMMENT "Packing the page"
  VERBATIM)

configure_file(${PROJECT_SOURCE_DIR}/tools/page_assets.S.in ${VINTRELA_PAGE_PACK_DIR}/page_assets.S @ONLY)
set_source_files_properties(${VINTRELA_PAGE_PACK_DIR}/page_assets.S PROPERTIES
  OBJECT_DEPENDS "${page_streams};${VINTRELA_ICON_FILE}")

add_library(vintrela_page OBJECT ${VINTRELA_PAGE_PACK_DIR}/page_assets.S ${VINTRELA_PAGE_HASH_HEADER})
