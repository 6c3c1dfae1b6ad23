# The scripts a user starts the program with (scripts/run): where a run
# works, and which of its arguments become absolute paths.
add_test(NAME scripts_run
    COMMAND "${Python3_EXECUTABLE}" -B -m unittest -v run_test
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/scripts")
set_tests_properties(scripts_run PROPERTIES LABELS scripts TIMEOUT 120)
