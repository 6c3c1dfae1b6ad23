# test_interpreted: guest programs loaded as plain EXEs, with no translated
# code (the null game unit), run through the dispatcher by the interpreter:
# the translated test programs against their host builds, and programs whose
# code changes while they run.

get_target_property(interp_translated_exe guest_translated_tests GUEST_EXE)
get_target_property(interp_translated_elf guest_translated_tests GUEST_ELF)
get_target_property(interp_selfmod_exe guest_selfmod_tests GUEST_EXE)
get_target_property(interp_selfmod_elf guest_selfmod_tests GUEST_ELF)
set(interp_generated "${CMAKE_CURRENT_BINARY_DIR}/generated/interpreted")

# Addresses of the two programs' code symbols.
set(interp_symbols_header "${interp_generated}/selfmod_symbols.h")
set(interp_translated_symbols_header "${interp_generated}/guest_symbols.h")
foreach(pair IN ITEMS "selfmod_tests|${interp_selfmod_elf}|${interp_symbols_header}"
                      "translated_tests|${interp_translated_elf}|${interp_translated_symbols_header}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 program)
    list(GET pair 1 elf)
    list(GET pair 2 header)
    add_custom_command(
        OUTPUT "${header}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${interp_generated}"
        COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/translated/guest_symbols.py" "${elf}" "${header}"
        DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/translated/guest_symbols.py" "${elf}" guest_${program}
        COMMENT "Listing the code symbols of ${program} for test_interpreted"
        VERBATIM)
endforeach()

# The benchmark's reference interpreter counts the instructions of a run.
target_sources(test_interpreted PRIVATE "${interp_symbols_header}" "${interp_translated_symbols_header}"
    "${CMAKE_CURRENT_SOURCE_DIR}/bench/guest_insn_counter.cpp")
target_include_directories(test_interpreted PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/bench" "${PROJECT_SOURCE_DIR}/demo/tests/common" "${PROJECT_SOURCE_DIR}/demo/tests/selfmod" "${interp_generated}")
# The widescreen program's frames are checked against its geometry.
get_target_property(interp_widescreen_exe guest_widescreen GUEST_EXE)
add_dependencies(test_interpreted guest_widescreen)
target_include_directories(test_interpreted PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/widescreen")
# So is the HUD-list program's, drawn through an ordering table.
get_target_property(interp_hudlist_exe guest_hudlist GUEST_EXE)
add_dependencies(test_interpreted guest_hudlist)
target_include_directories(test_interpreted PRIVATE "${PROJECT_SOURCE_DIR}/demo/tests/hudlist")
target_compile_definitions(test_interpreted PRIVATE
    VELMORANT_HUDLIST_EXE="${interp_hudlist_exe}"
    VELMORANT_WIDESCREEN_EXE="${interp_widescreen_exe}"
    VELMORANT_WIDESCREEN_TOML="${PROJECT_SOURCE_DIR}/demo/tests/widescreen/widescreen.toml"
    VELMORANT_TRANSLATED_TESTS_EXE="${interp_translated_exe}"
    VELMORANT_SELFMOD_TESTS_EXE="${interp_selfmod_exe}")
