# The shell on a virtual display with a test page of its own (tests/shell_probe/).
find_program(XVFB_RUN xvfb-run)
find_program(XDOTOOL xdotool)
if(NOT WIN32 AND XVFB_RUN AND XDOTOOL)
  pkg_check_modules(PROBE_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  pkg_check_modules(PROBE_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
  # The window's map state as the display server has it.
  pkg_check_modules(PROBE_X11 REQUIRED IMPORTED_TARGET x11)
  add_executable(shell_probe ${CMAKE_CURRENT_SOURCE_DIR}/shell_probe/probe.cpp)
  vintrela_test_code(shell_probe)
  target_link_libraries(shell_probe PRIVATE vintrela_shell PkgConfig::GTK3
                        PkgConfig::PROBE_BROTLIENC PkgConfig::PROBE_LIBCRYPTO PkgConfig::PROBE_X11)
  add_dependencies(vintrela_gui_tests shell_probe)
  add_test(NAME shell_on_display
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell_probe/run.sh $<TARGET_FILE:shell_probe>
                   ${CMAKE_CURRENT_SOURCE_DIR}/shell_probe/page)
  set_tests_properties(shell_on_display PROPERTIES LABELS display TIMEOUT 600)
endif()
