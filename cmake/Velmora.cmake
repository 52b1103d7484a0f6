# Helpers that every library, app, test and benchmark uses.
#
#   velmora_library(<name> [PIXEL] SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
#       Builds velmora_<name> (alias velmora::<name>) from libs/<name>. Public headers live in
#       include/velmora/<name>/. PIXEL libraries are built at -O3 with OpenMP SIMD in every
#       optimised configuration.
#   velmora_test(<name> [PIXEL] [NEEDS_CLI] SOURCES ... [DEPS ...])
#       A GoogleTest program; each TEST becomes a ctest entry. NEEDS_CLI builds velmora-cli first
#       and compiles its path in as VELMORA_CLI_PATH.
#   velmora_benchmark(<lib> SOURCES ... [DEPS ...])
#       A Google Benchmark program named velmora_bench_<lib>.

set(VELMORA_WARNINGS -Wall -Wextra -Werror)

function(velmora_pixel_flags target)
    target_compile_options(${target} PRIVATE
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O3>
        -fopenmp-simd)
endfunction()

function(velmora_library name)
    cmake_parse_arguments(ARG "PIXEL" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
    set(target velmora_${name})
    if(ARG_SOURCES)
        add_library(${target} STATIC ${ARG_SOURCES})
        target_include_directories(${target}
            PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
            PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
        target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
        target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
        if(ARG_PIXEL)
            velmora_pixel_flags(${target})
        endif()
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_DEPS})
    endif()
    add_library(velmora::${name} ALIAS ${target})
endfunction()

function(velmora_test name)
    if(NOT VELMORA_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "PIXEL;NEEDS_CLI" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                               ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VELMORA_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests"
        VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(ARG_PIXEL)
        velmora_pixel_flags(${name})
    endif()
    if(ARG_NEEDS_CLI)
        # Program tests run the built binary; its path is compiled in.
        target_compile_definitions(${name} PRIVATE VELMORA_CLI_PATH="$<TARGET_FILE:velmora-cli>")
        add_dependencies(${name} velmora-cli)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

function(velmora_benchmark lib)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    set(target velmora_bench_${lib})
    add_executable(${target} ${ARG_SOURCES})
    target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
    velmora_pixel_flags(${target})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
