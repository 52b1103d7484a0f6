// Starting values of the session's engine-owned tool state.
#include "velmora/engine/session_defaults.hpp"

namespace velmora::engine {

ColorSettings default_color_settings() {
    return ColorSettings{};
}

CloneSourceState default_clone_source_state() {
    return CloneSourceState{};
}

MeasurementColumns default_measurement_columns() {
    return MeasurementColumns{
        {"label", "dateTime", "document", "source", "scale", "scaleUnits", "scaleFactor", "count",
         "area", "perimeter", "circularity", "height", "width", "grayMin", "grayMax", "grayMean",
         "grayMedian", "integratedDensity", "histogram"},
        {"label", "dateTime", "document", "source", "scale", "scaleUnits", "scaleFactor", "length",
         "angle"},
        {"label", "dateTime", "document", "source", "scale", "scaleUnits", "scaleFactor", "count"},
    };
}

}  // namespace velmora::engine
