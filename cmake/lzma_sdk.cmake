# The LZMA SDK's reference decoder (Debian package lzma-dev), compiled from the installed source
# into a library of its own. Only the XZ layer (src/install/xz_stream.cpp) sees its headers: they
# define short global names (Byte, Bool, True) that nothing else should meet.

set(VINTRELA_LZMA_SDK_DIR /usr/include/lzma CACHE PATH
    "Folder holding the LZMA SDK's LzmaDec.c, LzmaDec.h, Types.h and 7zVersion.h")
set(VINTRELA_LZMA_SDK_VERSION "9.22")

foreach(f LzmaDec.c LzmaDec.h Types.h 7zVersion.h)
  if(NOT EXISTS ${VINTRELA_LZMA_SDK_DIR}/${f})
    message(FATAL_ERROR
      "The LZMA SDK decoder is missing: ${VINTRELA_LZMA_SDK_DIR}/${f} does not exist. "
      "Install the Debian package lzma-dev (tools/install-deps.sh does) or set "
      "VINTRELA_LZMA_SDK_DIR to a folder with LZMA SDK ${VINTRELA_LZMA_SDK_VERSION}.")
  endif()
endforeach()

# The XZ layer relies on this version's decoder state (CLzmaDec's fields), so another version
# is refused rather than compiled.
file(STRINGS ${VINTRELA_LZMA_SDK_DIR}/7zVersion.h sdk_version_line REGEX "^#define MY_VERSION ")
file(STRINGS ${VINTRELA_LZMA_SDK_DIR}/LzmaDec.c sdk_source_line LIMIT_COUNT 2)
string(REGEX MATCH "\"([0-9.]+)" sdk_version_match "${sdk_version_line}")
set(sdk_found_version "${CMAKE_MATCH_1}")
if(NOT sdk_found_version STREQUAL VINTRELA_LZMA_SDK_VERSION
   OR NOT sdk_source_line MATCHES "LzmaDec\\.c -- LZMA Decoder.*2010-12-15")
  message(FATAL_ERROR
    "The LZMA SDK decoder in ${VINTRELA_LZMA_SDK_DIR} is version '${sdk_found_version}' "
    "(LzmaDec.c: '${sdk_source_line}'); the XZ layer needs version ${VINTRELA_LZMA_SDK_VERSION} "
    "(LzmaDec.c of 2010-12-15), as Debian's lzma-dev 9.22 installs it.")
endif()
message(STATUS "LZMA SDK decoder ${sdk_found_version}: ${VINTRELA_LZMA_SDK_DIR}/LzmaDec.c")

add_library(vintrela_lzma_sdk STATIC ${VINTRELA_LZMA_SDK_DIR}/LzmaDec.c)
set_target_properties(vintrela_lzma_sdk PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(vintrela_lzma_sdk PRIVATE -Wno-shadow)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/install/xz_stream.cpp PROPERTIES
  INCLUDE_DIRECTORIES ${VINTRELA_LZMA_SDK_DIR})
