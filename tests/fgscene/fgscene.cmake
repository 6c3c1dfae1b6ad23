# test_fgscene: the frame-generation title (demo/tests/fgscene) on its disc,
# run by the program itself in a window with Smooth motion on; the debug
# server's replies are read as JSON.

get_target_property(fgscene_title_exe guest_fgscene_title GUEST_EXE)
get_target_property(fgscene_title_cue disc_fgscene_title DISC_CUE)
get_target_property(fgscene_openbios_image velmorant_bios_openbios VELMORANT_BIOS_IMAGE)
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_fgscene PRIVATE nlohmann_json::nlohmann_json)
target_include_directories(test_fgscene PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/fgscene")
add_dependencies(test_fgscene velmorant disc_fgscene_title)
target_compile_definitions(test_fgscene PRIVATE
    VELMORANT_FGSCENE_TITLE_EXE="${fgscene_title_exe}"
    VELMORANT_FGSCENE_TITLE_CUE="${fgscene_title_cue}"
    VELMORANT_PROGRAM="$<TARGET_FILE:velmorant>"
    VELMORANT_OPENBIOS_IMAGE="${fgscene_openbios_image}")
