# The include rule of the runtime's units (allowed_includes.txt), and the
# checker's own cases.
add_test(NAME layers_include_rules
    COMMAND "${Python3_EXECUTABLE}" -B -m unittest -v include_rules_test
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/layers")
set_tests_properties(layers_include_rules PROPERTIES LABELS layers TIMEOUT 120)
