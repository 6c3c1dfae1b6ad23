# Paths test_cdstate reads: the drive-state program and its disc, whose raw
# sectors give the headers the drive reports.
get_target_property(cdstate_exe guest_cdstate GUEST_EXE)
get_target_property(cdstate_cue disc_cdstate DISC_CUE)
get_target_property(cdstate_bin disc_cdstate DISC_BIN)
target_include_directories(test_cdstate PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/cdstate")
target_compile_definitions(test_cdstate PRIVATE
    VELMORANT_CDSTATE_EXE="${cdstate_exe}"
    VELMORANT_CDSTATE_CUE="${cdstate_cue}"
    VELMORANT_CDSTATE_BIN="${cdstate_bin}")
