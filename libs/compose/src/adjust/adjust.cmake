# Adjustment kernels: the per-pixel formula of every adjustment kind over RGBA rows, their ink
# and Lab forms, the Levels and Curves tables, and the compositor's adjustment-layer entry.
target_sources(velmora_compose PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/src/adjust/luts.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/adjust/pixel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/adjust/color_kernels.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/adjust/rows.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/adjust/native.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/adjust/layer.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/adjust/regions.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/adjust/chains.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/adjust/chain_render.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/adjust/ink.cpp)

velmora_test(velmora_adjust_tests PIXEL
    SOURCES
        tests/adjust/reference_test.cpp
        tests/adjust/kernels_test.cpp
        tests/adjust/peer_test.cpp
        tests/adjust/regions_test.cpp
        tests/adjust/chains_test.cpp
        tests/adjust/ink_test.cpp
    DEPS velmora::compose velmora::doc TBB::tbb)
