# The SPU's 4-point interpolation table, compiled from the values measured on
# the console:
#
#   velmorant_spu_gauss_table(<target> <table file>)
#
# reads the table file (one signed decimal value per line, entry 0 first;
# lines starting with '#' are comments), checks that it holds exactly 512
# values, and adds to <target> a generated source that defines
# spu_gauss_table and spu_gauss_taps (the same weights grouped by fraction).
# Editing the table file re-runs the configuration.
function(velmorant_spu_gauss_table target table)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
    file(STRINGS "${table}" lines)
    set(values "")
    set(table_values "")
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
        list(APPEND table_values "${line}")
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
    # The four weights of each fraction i, oldest sample first.
    set(taps "")
    foreach(i RANGE 255)
        math(EXPR a "255 - ${i}")
        math(EXPR b "511 - ${i}")
        math(EXPR c "256 + ${i}")
        list(GET table_values ${a} wa)
        list(GET table_values ${b} wb)
        list(GET table_values ${c} wc)
        list(GET table_values ${i} wd)
        string(APPEND taps "    {${wa}, ${wb}, ${wc}, ${wd}},\n")
    endforeach()
    get_filename_component(table_name "${table}" NAME)
    set(source "${CMAKE_CURRENT_BINARY_DIR}/generated/spu_gauss_table.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT
"// Generated from ${table_name}: do not edit.
#include \"spu_internal.h\"

const int16_t spu_gauss_table[512] = {
${values}};

const int16_t spu_gauss_taps[256][4] = {
${taps}};
")
    target_sources(${target} PRIVATE "${source}")
endfunction()
