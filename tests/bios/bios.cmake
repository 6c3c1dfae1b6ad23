# The generator's BIOS mode on the built open BIOS and on small synthetic
# images: names, labels, stubs, block costs, the trap rules, the dispatch
# unit, determinism and clean compilation (a Python unittest run by CTest).

get_target_property(bios_mode_image openbios BIOS_IMAGE)
get_target_property(bios_mode_elf openbios BIOS_ELF)
get_target_property(bios_mode_copymap openbios BIOS_COPYMAP)
add_test(NAME velmorant_bios_mode
    COMMAND "${Python3_EXECUTABLE}" -B -m unittest -v velmorant_bios_test
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/bios")
# It compiles the generated units four at a time.
set_tests_properties(velmorant_bios_mode PROPERTIES
    LABELS bios
    TIMEOUT 600
    PROCESSORS 4
    ENVIRONMENT "VELMORANT_COMPILE_JOBS=4;VELMORANT_SOURCE_DIR=${PROJECT_SOURCE_DIR};VELMORANT_OPENBIOS_IMAGE=${bios_mode_image};VELMORANT_OPENBIOS_ELF=${bios_mode_elf};VELMORANT_OPENBIOS_COPYMAP=${bios_mode_copymap};VELMORANT_CC=${CMAKE_C_COMPILER}")

# The ROM image builder: the image and its copy map are replaced whole, and
# a failed run leaves the last good pair.
add_test(NAME bios_mkrom
    COMMAND "${Python3_EXECUTABLE}" -B -m unittest -v mkrom_test
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/bios")
set_tests_properties(bios_mkrom PROPERTIES
    LABELS bios
    TIMEOUT 120
    ENVIRONMENT "VELMORANT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
