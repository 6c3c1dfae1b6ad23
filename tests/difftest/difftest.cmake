# test_difftest: random guest programs and the kept reproducers, each run
# translated and interpreted from the same state (difftest_test.cpp). The
# build makes two batches of them, each a PS-X EXE translated into a shared
# library that the test program loads: one whose routines the generator
# finds by recursive descent, as in a player's game, and one with the ELF's
# symbols. tests/difftest/difftest.py builds and runs further batches for
# as long as one likes.

set(difftest_dir "${CMAKE_CURRENT_SOURCE_DIR}/difftest")
file(GLOB difftest_cases CONFIGURE_DEPENDS "${difftest_dir}/cases/*.s")
set(difftest_tools "${difftest_dir}/difftest.py" "${difftest_dir}/randprog.py"
    "${VELMORANT_GUEST_LINKER_SCRIPT}" "${VELMORANT_ELF2PSEXE}")
set(difftest_manifests "")

# velmorant_difftest_batch(<name> SEEDS <a:b> [CASES] [ELF])
function(velmorant_difftest_batch name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "CASES;ELF" "SEEDS" "")
    set(out "${CMAKE_CURRENT_BINARY_DIR}/difftest/${name}")
    set(gen "${out}/gen")
    set(library "${out}/batch.so")
    set(image_args --seeds ${arg_SEEDS})
    set(case_deps "")
    if(arg_CASES)
        list(APPEND image_args --cases "${difftest_dir}/cases")
        set(case_deps ${difftest_cases})
    endif()
    set(elf_args "")
    if(arg_ELF)
        set(elf_args --elf "${out}/batch.elf")
        list(APPEND image_args --elf)
    endif()
    add_custom_command(
        OUTPUT "${out}/batch.exe" "${out}/batch.elf" "${out}/batch.json"
        COMMAND "${CMAKE_COMMAND}" -E env "VELMORANT_GUEST_CC=${VELMORANT_GUEST_CC}"
                "${Python3_EXECUTABLE}" -B "${difftest_dir}/difftest.py" image --out "${out}"
                ${image_args} --library "${library}"
        DEPENDS ${difftest_tools} ${case_deps}
        COMMENT "Building the comparison's guest programs (${name})"
        VERBATIM)
    set(units "")
    foreach(k RANGE 7)
        list(APPEND units "${gen}/diffbatch_game_0${k}.c")
    endforeach()
    add_custom_command(
        OUTPUT ${units} "${gen}/diffbatch_game.h" "${gen}/diffbatch_dispatch.c"
        COMMAND "${Python3_EXECUTABLE}" "${VELMORANT_GENERATOR}" generate
                --exe "${out}/batch.exe" ${elf_args} --out-dir "${gen}" --out-stem diffbatch --units 8
        DEPENDS ${VELMORANT_GENERATOR_SOURCES} "${out}/batch.exe" "${out}/batch.elf"
        COMMENT "Translating the comparison's guest programs (${name})"
        VERBATIM)
    add_library(difftest_${name} MODULE ${units} "${gen}/diffbatch_dispatch.c")
    target_include_directories(difftest_${name} PRIVATE "${gen}" "${PROJECT_SOURCE_DIR}/runtime/include")
    # The game units' own options (cmake/Codegen.cmake).
    target_compile_options(difftest_${name} PRIVATE -fno-tree-slp-vectorize -falign-loops=32)
    set_target_properties(difftest_${name} PROPERTIES
        PREFIX "" OUTPUT_NAME batch LIBRARY_OUTPUT_DIRECTORY "${out}")
    add_dependencies(test_difftest difftest_${name})
    set(difftest_manifests ${difftest_manifests} "${out}/batch.json" PARENT_SCOPE)
endfunction()

velmorant_difftest_batch(found SEEDS 0:150 CASES)
velmorant_difftest_batch(symbols SEEDS 150:300 ELF)

# The batches' code calls into the runtime of the test program, which
# therefore exports all of it.
set_target_properties(test_difftest PROPERTIES ENABLE_EXPORTS ON)
target_link_options(test_difftest PRIVATE
    "LINKER:--whole-archive" "$<TARGET_FILE:velmorant_runtime>" "LINKER:--no-whole-archive")
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_difftest PRIVATE nlohmann_json::nlohmann_json)
# The built batches' manifests, one a line.
list(JOIN difftest_manifests "\n" difftest_manifest_lines)
set(difftest_list "${CMAKE_CURRENT_BINARY_DIR}/difftest/batches.txt")
file(CONFIGURE OUTPUT "${difftest_list}" CONTENT "${difftest_manifest_lines}\n")
target_compile_definitions(test_difftest PRIVATE VELMORANT_DIFFTEST_BUILT_LIST="${difftest_list}")

# The disc titles of the tree, each booted translated and interpreted for
# its frames (titles_test.cpp). A title with a translation of its own uses
# its sources; the others are translated here as a player's game is, by
# recursive descent without symbols.
set(difftest_titles "")
function(velmorant_difftest_title name frames)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/difftest/titles/${name}")
    get_target_property(exe guest_${name} GUEST_EXE)
    get_target_property(cue disc_${name} DISC_CUE)
    if(TARGET velmorant_game_${name})
        get_target_property(sources velmorant_game_${name} SOURCES)
        get_target_property(gen velmorant_game_${name} VELMORANT_GENERATED_DIR)
    else()
        set(gen "${out}/gen")
        set(sources "${gen}/${name}_game_00.c" "${gen}/${name}_dispatch.c")
        add_custom_command(
            OUTPUT ${sources} "${gen}/${name}_game.h"
            COMMAND "${Python3_EXECUTABLE}" "${VELMORANT_GENERATOR}" generate
                    --exe "${exe}" --out-dir "${gen}" --out-stem "${name}" --units 1
            DEPENDS ${VELMORANT_GENERATOR_SOURCES} "${exe}" guest_${name}
            COMMENT "Translating ${name} for the comparison"
            VERBATIM)
    endif()
    add_library(difftest_title_${name} MODULE ${sources})
    target_include_directories(difftest_title_${name} PRIVATE "${gen}" "${PROJECT_SOURCE_DIR}/runtime/include")
    target_compile_options(difftest_title_${name} PRIVATE -fno-tree-slp-vectorize -falign-loops=32)
    set_target_properties(difftest_title_${name} PROPERTIES
        PREFIX "" OUTPUT_NAME ${name} LIBRARY_OUTPUT_DIRECTORY "${out}")
    add_dependencies(test_difftest difftest_title_${name} disc_${name})
    set(difftest_titles "${difftest_titles}${name}|${exe}|${cue}|${out}/${name}.so|${frames}\n" PARENT_SCOPE)
endfunction()

velmorant_difftest_title(demo 300)
velmorant_difftest_title(clock 400)
velmorant_difftest_title(capture 200)
velmorant_difftest_title(hello 120)
velmorant_difftest_title(overlay_title 200)
velmorant_difftest_title(subpixel_title 120)
velmorant_difftest_title(widescreen_title 120)
velmorant_difftest_title(vblank_title 200)
velmorant_difftest_title(hudlist_title 120)
velmorant_difftest_title(capture_loop 200)
set(difftest_title_list "${CMAKE_CURRENT_BINARY_DIR}/difftest/titles.txt")
file(CONFIGURE OUTPUT "${difftest_title_list}" CONTENT "${difftest_titles}")
target_compile_definitions(test_difftest PRIVATE VELMORANT_DIFFTEST_TITLES="${difftest_title_list}")
