# test_launcher identifies the bundled demo disc through start-up's own
# disc verifier.
get_target_property(launcher_demo_cue disc_demo DISC_CUE)
add_dependencies(test_launcher disc_demo)
target_compile_definitions(test_launcher PRIVATE VELMORANT_DEMO_CUE="${launcher_demo_cue}")
