# Reduced rendering, thumbnails, document pre-reduction, mask coverage and tile bounds caches,
# pattern fills and shape stroke surfaces.
target_sources(velmora_compose PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/src/reduced/prereduce.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/reduced/reduced.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/reduced/sparse.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/reduced/tile_bounds.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/reduced/mask_cache.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/reduced/pattern.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/reduced/pattern_store.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/reduced/shape_stroke.cpp)

velmora_test(velmora_reduced_tests PIXEL
    SOURCES
        tests/reduced/reduced_test.cpp
        tests/reduced/mask_cache_test.cpp
        tests/reduced/pattern_test.cpp
        tests/reduced/shape_stroke_test.cpp
    DEPS velmora::compose velmora::doc velmora::raster velmora::vector TBB::tbb)
