# The SPU's 4-point interpolation table, compiled from the values measured on
# the console:
#
#   velmorant_spu_gauss_table(<target> <table file>)
#
# reads the table file (one signed decimal value per line, entry 0 first;
# lines starting with '#' are comments), checks that it holds exactly 512
# values, and adds to <target> a generated source that defines
# spu_gauss_table. Editing the table file re-runs the configuration.
function(velmorant_spu_gauss_table target table)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
    file(STRINGS "${table}" lines)
    set(values "")
    set(row "")
    set(count 0)
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        if(NOT line MATCHES "^-?[0-9]+$" OR line GREATER 32767 OR line LESS -32768)
            message(FATAL_ERROR "${table}: not a signed 16-bit value: '${line}'")
        endif()
        if(row STREQUAL "")
            set(row "${line},")
        else()
            string(APPEND row " ${line},")
        endif()
        math(EXPR count "${count} + 1")
        math(EXPR column "${count} % 16")
        if(column EQUAL 0)
            string(APPEND values "    ${row}\n")
            set(row "")
        endif()
    endforeach()
    if(NOT count EQUAL 512)
        message(FATAL_ERROR "${table}: ${count} values, 512 expected")
    endif()
    get_filename_component(table_name "${table}" NAME)
    set(source "${CMAKE_CURRENT_BINARY_DIR}/generated/spu_gauss_table.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT
"// Generated from ${table_name}: do not edit.
#include \"spu_internal.h\"

const int16_t spu_gauss_table[512] = {
${values}};
")
    target_sources(${target} PRIVATE "${source}")
endfunction()
