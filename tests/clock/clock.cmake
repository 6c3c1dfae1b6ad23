# Paths test_clock reads: the guest-time program and its disc.
get_target_property(clock_exe guest_clock GUEST_EXE)
get_target_property(clock_cue disc_clock DISC_CUE)
target_include_directories(test_clock PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/clock")
target_compile_definitions(test_clock PRIVATE
    VELMORANT_CLOCK_EXE="${clock_exe}"
    VELMORANT_CLOCK_CUE="${clock_cue}")
