# test_launcher identifies the bundled demo disc through start-up's own
# disc verifier.
get_target_property(launcher_demo_cue disc_demo DISC_CUE)
add_dependencies(test_launcher disc_demo)
target_compile_definitions(test_launcher PRIVATE VELMORANT_DEMO_CUE="${launcher_demo_cue}")
# The code-generation host's self-check runs through the shipped program, on
# a copy of the generator script, and checks its JSON report.
add_dependencies(test_launcher velmorant)
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_launcher PRIVATE nlohmann_json::nlohmann_json)
target_compile_definitions(test_launcher PRIVATE
    VELMORANT_PROGRAM="$<TARGET_FILE:velmorant>"
    VELMORANT_GENERATOR_SCRIPT="${PROJECT_SOURCE_DIR}/velmorant/velmorant_cli.py")
