# Layer effects rendering: plane math (distance transforms, sub-pixel edge fields, tent blur),
# effect paint and contour tables, bevel shading, per-effect planes and the render pipeline.
target_sources(velmora_compose PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/distance.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/blur.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/edge_field.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/lut.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/pattern.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/paint.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/bevel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/planes.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/stage.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/strokes.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/src/effects/composite.cpp)

velmora_test(velmora_effects_tests PIXEL
    SOURCES
        tests/effects/distance_test.cpp
        tests/effects/blur_test.cpp
        tests/effects/edge_field_test.cpp
        tests/effects/paint_test.cpp
        tests/effects/bevel_test.cpp
        tests/effects/planes_test.cpp
        tests/effects/pipeline_test.cpp
    DEPS velmora::compose velmora::doc TBB::tbb)
