# Corrects the description the framework writes into the LV2 bundle, after every link:
#     cmake -DBUNDLE=<folder of the .lv2 bundle> -P FixLV2Turtle.cmake
#
# - A choice parameter's scale points carry its choice index, as its range does (the framework
#   writes the normalised value, 0 to 1, so a host picking the third of five programs sent 0.5).
# - Bounds, defaults and scale point values are decimals: a host reads an integer literal as an
#   integer, while the parameters are floats.
# - The plug-in is a reverb, and a doap:Project, which its maintainer and release describe.
# - The preset property that holds a factory program's index is declared.
# - The editor lists as extension data only what is extension data, and the deprecated resize
#   interface no longer (the editor still answers for it when a host asks).
#
# Each correction checks for the framework's text first and stops the build when it finds
# neither that nor its own: a changed framework must be looked at, not half corrected. Running
# the script again changes nothing.

cmake_minimum_required(VERSION 3.22)

if(NOT DEFINED BUNDLE OR NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "FixLV2Turtle: set BUNDLE to the .lv2 folder")
endif()

# Replaces the framework's text `from` with `to` in the variable named `var`; finding only `to`
# means an earlier run did it.
function(tellane_ttl_replace var from to what)
    string(FIND "${${var}}" "${from}" at)
    if(at EQUAL -1)
        string(FIND "${${var}}" "${to}" done)
        if(done EQUAL -1)
            message(FATAL_ERROR "FixLV2Turtle: ${what}: the framework's text has changed, look at the bundle")
        endif()
        return()
    endif()
    string(REPLACE "${from}" "${to}" result "${${var}}")
    set(${var} "${result}" PARENT_SCOPE)
endfunction()

# Integer bounds and defaults become decimals; the number always ends at a blank or a ';'.
function(tellane_ttl_decimal_bounds var)
    string(REGEX REPLACE "(lv2:(default|minimum|maximum) -?[0-9]+)([ \t\r\n;])" "\\1.0\\3" result "${${var}}")
    set(${var} "${result}" PARENT_SCOPE)
endfunction()

# Within one parameter's statement: the scale points of a choice get its indices, 0.0, 1.0, ...
# which its range already spans (the statement's minimum must be 0 and its maximum the last index).
function(tellane_ttl_index_scale_points statement_var)
    set(statement "${${statement_var}}")
    set(result "")
    set(index 0)
    while(TRUE)
        string(FIND "${statement}" "rdf:value " at)
        if(at EQUAL -1)
            break()
        endif()
        math(EXPR value_start "${at} + 10")
        string(SUBSTRING "${statement}" 0 ${value_start} head)
        string(SUBSTRING "${statement}" ${value_start} -1 statement)
        string(REGEX MATCH "^[-+0-9.eE]+" old_value "${statement}")
        if(old_value STREQUAL "")
            message(FATAL_ERROR "FixLV2Turtle: a scale point without a number")
        endif()
        string(LENGTH "${old_value}" old_length)
        string(SUBSTRING "${statement}" ${old_length} -1 statement)
        string(APPEND result "${head}${index}.0")
        math(EXPR index "${index} + 1")
    endwhile()
    string(APPEND result "${statement}")

    math(EXPR last "${index} - 1")
    if(NOT result MATCHES "lv2:minimum 0(\\.0)?[ \t\r\n;]" OR NOT result MATCHES "lv2:maximum ${last}(\\.0)?[ \t\r\n;]")
        message(FATAL_ERROR "FixLV2Turtle: a choice whose range is not 0 to ${last}")
    endif()
    set(${statement_var} "${result}" PARENT_SCOPE)
endfunction()

# Every parameter statement that declares an enumeration, in turn. Statements end with " .\n".
function(tellane_ttl_fix_choices var)
    set(rest "${${var}}")
    set(result "")
    while(TRUE)
        string(FIND "${rest}" "lv2:enumeration" at)
        if(at EQUAL -1)
            break()
        endif()
        string(SUBSTRING "${rest}" 0 ${at} before)
        string(FIND "${before}" "\n\n" start REVERSE)
        if(start EQUAL -1)
            message(FATAL_ERROR "FixLV2Turtle: an enumeration outside a statement")
        endif()
        math(EXPR start "${start} + 2")
        string(SUBSTRING "${rest}" ${start} -1 from_start)
        string(FIND "${from_start}" " .\n" length)
        if(length EQUAL -1)
            message(FATAL_ERROR "FixLV2Turtle: an unterminated statement")
        endif()
        string(SUBSTRING "${from_start}" 0 ${length} statement)
        string(SUBSTRING "${rest}" 0 ${start} head)
        string(SUBSTRING "${from_start}" ${length} -1 rest)

        tellane_ttl_index_scale_points(statement)
        string(APPEND result "${head}${statement}")
    endwhile()
    set(${var} "${result}${rest}" PARENT_SCOPE)
endfunction()

#===================================================================================================
set(tab "\t")

set(dsp_file "${BUNDLE}/dsp.ttl")
file(READ "${dsp_file}" dsp)
tellane_ttl_replace(dsp "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:ReverbPlugin , doap:Project ;\n" "plug-in class")
tellane_ttl_fix_choices(dsp)
tellane_ttl_decimal_bounds(dsp)
if(dsp MATCHES "lv2:(default|minimum|maximum) -?[0-9]+[ \t\r\n;]" OR dsp MATCHES "rdf:value -?[0-9]+[ \t\r\n;]")
    message(FATAL_ERROR "FixLV2Turtle: an integer bound is left in dsp.ttl")
endif()
file(WRITE "${dsp_file}" "${dsp}")

set(manifest_file "${BUNDLE}/manifest.ttl")
file(READ "${manifest_file}" manifest)
tellane_ttl_replace(manifest "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:ReverbPlugin ;\n" "plug-in class in the manifest")
# The presets hold a factory program's index under a property of the framework's own.
string(REGEX MATCH "state:state \\[ <([^>]+)>" program_property "${manifest}")
if(program_property)
    set(program_property "${CMAKE_MATCH_1}")
    set(declaration "<${program_property}>\n${tab}a rdf:Property ;\n${tab}rdfs:label \"factory program\" ;\n")
    string(APPEND declaration "${tab}rdfs:comment \"Index of the factory program that a preset loads.\" .\n\n")
    tellane_ttl_replace(manifest "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n"
        "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n${declaration}"
        "preset property")
endif()
file(WRITE "${manifest_file}" "${manifest}")

set(ui_file "${BUNDLE}/ui.ttl")
if(EXISTS "${ui_file}")
    file(READ "${ui_file}" ui)
    tellane_ttl_replace(ui "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n"
        "\t\topts:interface ;\n" "editor extension data")
    tellane_ttl_replace(ui "\t\topts:interface ,\n\t\topts:options ;\n" "\t\topts:options ;\n" "editor optional features")
    file(WRITE "${ui_file}" "${ui}")
endif()
