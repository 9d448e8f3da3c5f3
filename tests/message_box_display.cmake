# The message box on a real (virtual) display: the unit run skips it when there is none.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME message_box_on_display
           COMMAND ${XVFB_RUN} -a $<TARGET_FILE:vintrela_gui_tests> --gtest_filter=MessageBoxOnDisplay.*)
  set_tests_properties(message_box_on_display PROPERTIES
    LABELS display TIMEOUT 300 ENVIRONMENT "VINTRELA_REQUIRE_DISPLAY=1")
endif()
