# Checks of the sources themselves: the includes keep to the order of the layers
# (tools/check_layers.sh), and every C and C++ file keeps to .clang-format (tools/check_format.sh).
add_test(NAME layers COMMAND ${PROJECT_SOURCE_DIR}/tools/check_layers.sh ${PROJECT_SOURCE_DIR}/src)
add_test(NAME layers/check_itself COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/checks/check_layers_test.sh
                                          ${PROJECT_SOURCE_DIR}/tools/check_layers.sh)
add_test(NAME format COMMAND ${PROJECT_SOURCE_DIR}/tools/check_format.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(layers layers/check_itself format PROPERTIES LABELS check TIMEOUT 300)
