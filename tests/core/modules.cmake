# BIOS modules for the loader's tests: one C source built as shared
# libraries in variants, and the toolkit's pieces the tests assemble beside
# a scratch executable folder (an interpreter and the host compiler).
set(module_source "${CMAKE_CURRENT_SOURCE_DIR}/core/modules/test_module.c")
set(module_variants
    good ""
    wrong_abi "MODULE_ABI=3u"
    wrong_hash "MODULE_HASH=0x0BADC0DEu"
    missing_export "MODULE_WITHOUT_BACKEND"
    init_refusal "MODULE_REFUSES_INIT")
set(module_definitions "")
while(module_variants)
    list(POP_FRONT module_variants variant definition)
    set(target "velmorant_test_bios_module_${variant}")
    add_library(${target} MODULE "${module_source}")
    target_include_directories(${target} PRIVATE
        "${PROJECT_SOURCE_DIR}/runtime/include" "${PROJECT_SOURCE_DIR}/runtime")
    set_target_properties(${target} PROPERTIES PREFIX "" C_VISIBILITY_PRESET hidden)
    if(definition)
        target_compile_definitions(${target} PRIVATE ${definition})
    endif()
    add_dependencies(test_core ${target})
    string(TOUPPER "${variant}" upper)
    list(APPEND module_definitions "VELMORANT_TEST_MODULE_${upper}=\"$<TARGET_FILE:${target}>\"")
endwhile()
target_compile_definitions(test_core PRIVATE ${module_definitions}
    VELMORANT_TEST_PYTHON="${Python3_EXECUTABLE}"
    VELMORANT_TEST_HOST_CC="${CMAKE_C_COMPILER}")
