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

# velmorant_difftest_batch(<name> SEEDS <a:b> [CASES] [ELF] [OPTIMISE <flag>])
function(velmorant_difftest_batch name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "CASES;ELF" "SEEDS;OPTIMISE" "")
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
    # The game units' own options (cmake/Codegen.cmake), and a lighter
    # optimisation where the batch asks for one.
    target_compile_options(difftest_${name} PRIVATE -fno-tree-slp-vectorize -falign-loops=32 ${arg_OPTIMISE})
    set_target_properties(difftest_${name} PROPERTIES
        PREFIX "" OUTPUT_NAME batch LIBRARY_OUTPUT_DIRECTORY "${out}")
    add_dependencies(test_difftest difftest_${name})
    set(difftest_manifests ${difftest_manifests} "${out}/batch.json" PARENT_SCOPE)
endfunction()

# The generated C takes its compiler long: the batch found as a player's
# game is built as the game units are, the other at -O1.
velmorant_difftest_batch(found SEEDS 0:100 CASES)
velmorant_difftest_batch(symbols SEEDS 100:200 ELF OPTIMISE -O1)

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
# The shared library of a guest program's translation, into <out>: its own
# translation's sources when it has one, else a translation made here as a
# player's game is, by recursive descent without symbols.
function(velmorant_difftest_library name out exe)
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
    add_library(difftest_lib_${name} MODULE ${sources})
    target_include_directories(difftest_lib_${name} PRIVATE "${gen}" "${PROJECT_SOURCE_DIR}/runtime/include")
    target_compile_options(difftest_lib_${name} PRIVATE -fno-tree-slp-vectorize -falign-loops=32)
    set_target_properties(difftest_lib_${name} PROPERTIES
        PREFIX "" OUTPUT_NAME ${name} LIBRARY_OUTPUT_DIRECTORY "${out}")
    add_dependencies(test_difftest difftest_lib_${name} guest_${name})
endfunction()

# A disc title: its frames, or 0 to run until the BIOS idles after it.
function(velmorant_difftest_title name frames)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/difftest/titles/${name}")
    get_target_property(exe guest_${name} GUEST_EXE)
    get_target_property(cue disc_${name} DISC_CUE)
    velmorant_difftest_library(${name} "${out}" "${exe}")
    add_dependencies(test_difftest disc_${name})
    set(difftest_titles "${difftest_titles}${name}|${exe}|${cue}|${out}/${name}.so|${frames}\n" PARENT_SCOPE)
endfunction()

# A program the BIOS enters from its hand-over block instead of a disc, run
# until the BIOS idles after it.
function(velmorant_difftest_handover name)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/difftest/titles/${name}")
    get_target_property(exe guest_${name} GUEST_EXE)
    velmorant_difftest_library(${name} "${out}" "${exe}")
    set(difftest_titles "${difftest_titles}${name}|${exe}|-|${out}/${name}.so|0\n" PARENT_SCOPE)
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
velmorant_difftest_title(mixedtext 100)
velmorant_difftest_handover(boot_tests)
set(difftest_title_list "${CMAKE_CURRENT_BINARY_DIR}/difftest/titles.txt")
file(CONFIGURE OUTPUT "${difftest_title_list}" CONTENT "${difftest_titles}")
target_compile_definitions(test_difftest PRIVATE VELMORANT_DIFFTEST_TITLES="${difftest_title_list}")

# The test programs called like functions, each with the calls listed
# (programs_test.cpp): a0:a1 pairs.
set(difftest_programs "")
function(velmorant_difftest_program name calls)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/difftest/programs/${name}")
    get_target_property(exe guest_${name} GUEST_EXE)
    velmorant_difftest_library(${name} "${out}" "${exe}")
    set(difftest_programs "${difftest_programs}${name}|${exe}|${out}/${name}.so|${calls}\n" PARENT_SCOPE)
endfunction()

velmorant_difftest_program(translated_tests "1:0,2:0,3:0,4:0,5:0,6:0,7:0,8:0,9:0,10:0")
velmorant_difftest_program(selfmod_tests "1:0,2:0,3:0,4:0,5:0")
velmorant_difftest_program(dmadraw "0:0")
velmorant_difftest_program(subpixel "0:0")
velmorant_difftest_program(quads "0:0")
velmorant_difftest_program(widescreen "0:0,1:0,2:0")
velmorant_difftest_program(hudlist "0:0")
velmorant_difftest_program(spuplay "0:0")
velmorant_difftest_program(translated_bench "1:7,2:4096,3:12,4:1,5:1")
velmorant_difftest_program(overlay_code "5:40")
velmorant_difftest_program(capture_overlay_b "9:30")
set(difftest_program_list "${CMAKE_CURRENT_BINARY_DIR}/difftest/programs.txt")
file(CONFIGURE OUTPUT "${difftest_program_list}" CONTENT "${difftest_programs}")
target_compile_definitions(test_difftest PRIVATE VELMORANT_DIFFTEST_PROGRAMS="${difftest_program_list}")
