# test_boot: the translated open BIOS booted from the reset vector, handing
# over to the translated boot test program. Guest threads switch through the
# scheduler loop by default; the scheme is chosen once per process, so the
# same tests run again in a process of their own on host fibers.

get_target_property(boot_exe guest_boot_tests GUEST_EXE)
get_target_property(boot_bios_image velmorant_bios_openbios VELMORANT_BIOS_IMAGE)
get_target_property(boot_bios_elf velmorant_bios_openbios VELMORANT_BIOS_ELF)
get_target_property(boot_bios_copymap velmorant_bios_openbios VELMORANT_BIOS_COPYMAP)
target_include_directories(test_boot PRIVATE
    "${PROJECT_SOURCE_DIR}/demo/tests/boot" "${PROJECT_SOURCE_DIR}/runtime")
target_compile_definitions(test_boot PRIVATE
    VELMORANT_BOOT_EXE="${boot_exe}"
    VELMORANT_OPENBIOS_IMAGE="${boot_bios_image}"
    VELMORANT_OPENBIOS_ELF="${boot_bios_elf}"
    VELMORANT_OPENBIOS_COPYMAP="${boot_bios_copymap}")

add_test(NAME BootOnFibers.AllBootTests
    COMMAND test_boot --gtest_filter=BootTest.*)
set_tests_properties(BootOnFibers.AllBootTests PROPERTIES
    LABELS boot
    TIMEOUT 120
    ENVIRONMENT "PSX_HLE_SCHEDULER=0;VELMORANT_EXPECT_FIBERS=1")
