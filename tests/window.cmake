# The window as a person uses it: the real program under Xvfb on a fresh stand-in machine,
# driven from outside with xdotool (tests/window/window_test.sh).
find_program(XVFB_RUN_FOR_WINDOW xvfb-run)
find_program(XDOTOOL xdotool)
find_program(IMAGEMAGICK_IMPORT import)
pkg_check_modules(X11_FOR_TESTS IMPORTED_TARGET x11)
if(XVFB_RUN_FOR_WINDOW AND XDOTOOL AND IMAGEMAGICK_IMPORT AND X11_FOR_TESTS_FOUND
   AND TARGET vintrela-setup)
  add_executable(send_close_request ${CMAKE_CURRENT_SOURCE_DIR}/window/send_close_request.c)
  target_link_libraries(send_close_request PRIVATE PkgConfig::X11_FOR_TESTS)
  add_test(NAME window
    COMMAND ${XVFB_RUN_FOR_WINDOW} -a -s "-screen 0 1280x800x24"
            ${CMAKE_CURRENT_SOURCE_DIR}/window/window_test.sh
            $<TARGET_FILE:vintrela-setup> $<TARGET_FILE:send_close_request>)
  set_tests_properties(window PROPERTIES LABELS display TIMEOUT 900)
else()
  message(WARNING "window test skipped: xvfb-run, xdotool, ImageMagick or libX11 is missing")
endif()
