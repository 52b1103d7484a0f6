// Stand-in for the document library's `Doc` and `Layer` while that library has not landed: only
// the fields the engine core reads. `doc_model_interim.cpp` is the one file built on it; it is
// replaced by the adapter over the real records when they land.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velmora/raster/surface.hpp"

namespace velmora::doc {

struct Layer {
    std::uint64_t id = 0;
    std::string name;
    bool visible = true;
    bool group = false;
    std::vector<Layer> children;
    raster::Surface pixels;
};

struct Doc {
    std::uint64_t id = 0;
    std::string name;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<Layer> layers;  ///< bottom first
};

}  // namespace velmora::doc
