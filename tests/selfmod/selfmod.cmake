# test_selfmod: the translated selfmod programs (demo/tests/selfmod) run on
# the booted bus with the test BIOS, with the debug server's watches over
# the code they write into RAM.

get_target_property(selfmod_exe guest_selfmod_tests GUEST_EXE)
target_include_directories(test_selfmod PRIVATE
    "${PROJECT_SOURCE_DIR}/demo/tests/common" "${PROJECT_SOURCE_DIR}/demo/tests/selfmod")
target_compile_definitions(test_selfmod PRIVATE VELMORANT_SELFMOD_TESTS_EXE="${selfmod_exe}")
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_selfmod PRIVATE nlohmann_json::nlohmann_json)
