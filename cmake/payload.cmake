# The embedded product archive and release notes.
#
# The stand-in product (payload/product) is compiled as "Vintrela.exe" and packed with the files
# under payload/ into a ZIP of stored entries, then into one XZ stream (tools/make_payload.sh).
# An assembler file embeds the stream and payload/CHANGELOG.md; the generated header
# payload_size.h holds the sum of the archive's uncompressed entry sizes.

set(VINTRELA_PAYLOAD_ZIP "" CACHE FILEPATH
    "A prebuilt product archive to embed instead of the stand-in one (benchmarks)")

add_executable(vintrela_product ${PROJECT_SOURCE_DIR}/payload/product/vintrela.c)
set_target_properties(vintrela_product PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/product)
if(WIN32)
  set_target_properties(vintrela_product PROPERTIES OUTPUT_NAME Vintrela)
else()
  set_target_properties(vintrela_product PROPERTIES OUTPUT_NAME Vintrela.exe SUFFIX "")
endif()

set(VINTRELA_PAYLOAD_DIR ${CMAKE_BINARY_DIR}/payload)
set(VINTRELA_PAYLOAD_ZIP_FILE ${VINTRELA_PAYLOAD_DIR}/payload.zip)
set(VINTRELA_PAYLOAD_XZ_FILE ${VINTRELA_PAYLOAD_DIR}/payload.zip.xz)
set(VINTRELA_PAYLOAD_SIZE_HEADER ${CMAKE_BINARY_DIR}/generated/payload_size.h)
set(VINTRELA_CHANGELOG_FILE ${PROJECT_SOURCE_DIR}/payload/CHANGELOG.md)

if(VINTRELA_PAYLOAD_ZIP)
  set(payload_inputs ${VINTRELA_PAYLOAD_ZIP})
else()
  file(GLOB_RECURSE payload_inputs CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/payload/tweaks/*
    ${PROJECT_SOURCE_DIR}/payload/modules/*)
  list(APPEND payload_inputs ${PROJECT_SOURCE_DIR}/payload/README.txt)
endif()

add_custom_command(
  OUTPUT ${VINTRELA_PAYLOAD_ZIP_FILE} ${VINTRELA_PAYLOAD_XZ_FILE} ${VINTRELA_PAYLOAD_SIZE_HEADER}
  COMMAND ${PROJECT_SOURCE_DIR}/tools/make_payload.sh
          ${VINTRELA_PAYLOAD_DIR} ${VINTRELA_PAYLOAD_SIZE_HEADER}
          $<TARGET_FILE:vintrela_product> ${PROJECT_SOURCE_DIR}/payload
          "${VINTRELA_PAYLOAD_ZIP}"
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_payload.sh vintrela_product
          $<TARGET_FILE:vintrela_product> ${payload_inputs}
  COMMENT "Packing the product archive"
  VERBATIM)

configure_file(${PROJECT_SOURCE_DIR}/tools/payload.S.in ${VINTRELA_PAYLOAD_DIR}/payload.S @ONLY)
set_source_files_properties(${VINTRELA_PAYLOAD_DIR}/payload.S PROPERTIES
  OBJECT_DEPENDS "${VINTRELA_PAYLOAD_XZ_FILE};${VINTRELA_CHANGELOG_FILE}")

add_library(vintrela_payload OBJECT ${VINTRELA_PAYLOAD_DIR}/payload.S ${VINTRELA_PAYLOAD_SIZE_HEADER})
