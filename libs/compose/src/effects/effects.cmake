# Layer effects rendering: plane math (distance transforms, sub-pixel edge fields, tent blur),
# effect paint and contour tables, bevel shading, per-effect planes and the render pipeline.
target_sources(velmora_compose PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/distance.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/blur.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/edge_field.cpp)

velmora_test(velmora_effects_tests PIXEL
    SOURCES
        tests/effects/distance_test.cpp
        tests/effects/blur_test.cpp
        tests/effects/edge_field_test.cpp
    DEPS velmora::compose velmora::doc TBB::tbb)
