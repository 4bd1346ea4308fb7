# vyr_library(NAME [DIRS dir...] [FILES file...] [PCH set] [DEPS target...])
# A static library of every .cpp/.h/.ui/.qrc in the given folders (not recursive) and of
# FILES. Its sources use the precompiled headers of the set named by PCH (vyr_precompile).
function(vyr_library name)
    cmake_parse_arguments(ARG "" "PCH" "DIRS;FILES;DEPS" ${ARGN})
    set(srcs ${ARG_FILES})
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB found CONFIGURE_DEPENDS
             ${dir}/*.cpp ${dir}/*.c ${dir}/*.h ${dir}/*.hpp ${dir}/*.ui ${dir}/*.qrc)
        list(APPEND srcs ${found})
    endforeach()
    # A folder with no sources yet still gives a library others can link.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_stub.cpp)
    if(NOT EXISTS ${stub})
        file(WRITE ${stub} "// intentionally empty\n")
    endif()
    add_library(${name} STATIC ${srcs} ${stub})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    if(ARG_DEPS)
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    endif()
    if(ARG_PCH)
        vyr_precompile(${name} ${ARG_PCH})
    endif()
endfunction()

# Precompiled headers (VYR_PCH): the system and library headers that most sources include,
# directly or through the project's own headers, parsed once instead of once per source.
# A set is precompiled once, in a target of its own that has a subset of the defines of
# every target that uses it (a compiler takes a precompiled header only where each macro
# it was made with has the same value), and used by name: vyr_precompile(TARGET std).
# Only system and library headers belong here, so that a source still compiles on its
# own includes with VYR_PCH off.
set(VYR_PCH_std
    <algorithm> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstring> <deque>
    <functional> <iomanip> <limits> <list> <locale> <map> <memory> <mutex> <set> <sstream>
    <string> <thread> <utility> <vector>)
# The widget code: the toolkit and the plot widget.
set(VYR_PCH_widgets ${VYR_PCH_std} <QtWidgets/QtWidgets> <qcustomplot.h>)
# The tests (compiled apart, with their own options): the test framework and the toolkit.
set(VYR_PCH_tests ${VYR_PCH_std} <gtest/gtest.h> <QtWidgets/QtWidgets>)

# vyr_precompiled_set(SET [OPTIONS option...] DEPS target...)
# Makes the target vyr_pch_SET that precompiles the set VYR_PCH_SET, compiled with the
# usage requirements of DEPS and the options given.
function(vyr_precompiled_set set)
    cmake_parse_arguments(ARG "" "" "OPTIONS;DEPS" ${ARGN})
    if(NOT VYR_PCH)
        return()
    endif()
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/vyr_pch_${set}.cpp)
    if(NOT EXISTS ${stub})
        file(WRITE ${stub} "// intentionally empty\n")
    endif()
    add_library(vyr_pch_${set} OBJECT ${stub})
    set_target_properties(vyr_pch_${set} PROPERTIES AUTOMOC OFF AUTORCC OFF)
    target_link_libraries(vyr_pch_${set} PRIVATE ${ARG_DEPS})
    target_compile_options(vyr_pch_${set} PRIVATE ${ARG_OPTIONS})
    target_precompile_headers(vyr_pch_${set} PRIVATE ${VYR_PCH_${set}})
endfunction()

# vyr_precompile(TARGET SET)
# The target's sources use the precompiled set (vyr_precompiled_set), unless VYR_PCH is off.
function(vyr_precompile target set)
    if(VYR_PCH)
        target_precompile_headers(${target} REUSE_FROM vyr_pch_${set})
    endif()
endfunction()

# The libraries a test or benchmark under tests/<dir> or bench/<dir> links, by folder.
function(vyr_deps_for_dir dir out)
    if(dir MATCHES "^app/forms")
        set(deps vyr_forms)
    elseif(dir MATCHES "^platform")
        set(deps vyr_platform vyr_visa vyr_scripted)
    elseif(dir MATCHES "^framework/core")
        set(deps vyr_core)
    elseif(dir MATCHES "^framework/settings")
        set(deps vyr_settings)
    elseif(dir MATCHES "^framework/hardware")
        set(deps vyr_hardware)
    elseif(dir MATCHES "^framework/instruments/sr7265")
        set(deps vyr_sr7265 vyr_sim7265)
    elseif(dir MATCHES "^framework/instruments")
        set(deps vyr_drivers vyr_scripted)
    elseif(dir MATCHES "^tools")
        set(deps vyr_sim7265 vyr_scripted vyr_visa)
    elseif(dir MATCHES "^app")
        set(deps vyr_app vyr_sim7265)
    else()
        set(deps vyr_core)
    endif()
    set(${out} ${deps} PARENT_SCOPE)
endfunction()
