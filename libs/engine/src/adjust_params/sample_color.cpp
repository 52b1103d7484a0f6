// The colour the eyedroppers pick: the composite of every visible layer at a canvas point, one
// pixel or the average of a square around it, rendered only over that square.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "adjust_params/eyedropper.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/doc/doc.hpp"

namespace velmora::engine::adjust_params {

using nlohmann::json;

namespace {

constexpr std::uint32_t kSizes[] = {1, 3, 5, 11, 31, 51, 101};

bool known_size(std::uint32_t s) {
    return std::find(std::begin(kSizes), std::end(kSizes), s) != std::end(kSizes);
}

float round_to_depth(float v, SampleFormat depth) {
    const float c = std::clamp(v, 0.0f, 1.0f);
    switch (depth) {
        case SampleFormat::U8:
            return std::floor(c * 255.0f + 0.5f) / 255.0f;
        case SampleFormat::U16:
            return std::floor(c * 65535.0f + 0.5f) / 65535.0f;
        case SampleFormat::F32:
            break;
    }
    return v;
}

bool gray_average(ColorMode m) {
    return m == ColorMode::Bitmap || m == ColorMode::Grayscale || m == ColorMode::Duotone;
}

// Alpha-weighted mean colour of the pixels that count, rounded to the document's depth; the
// alpha is the plain mean over the whole square. Grey documents average their grey value.
std::array<float, 4> average(const compose::RgbaImage& img, const doc::Doc& d) {
    const bool gray = gray_average(d.mode);
    double sum[3] = {0, 0, 0};
    double weight = 0.0, alpha_sum = 0.0;
    for (const auto& p : img.pixels) {
        if (std::isfinite(p[3]) && p[3] > 0.0f) {
            alpha_sum += std::min(p[3], 1.0f);
        }
        if (!(p[3] > 0.0f) || !std::isfinite(p[0]) || !std::isfinite(p[1]) ||
            !std::isfinite(p[2]) || !std::isfinite(p[3])) {
            continue;
        }
        const double w = std::min(p[3], 1.0f);
        if (gray) {
            sum[0] += w * (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        } else {
            for (int c = 0; c < 3; ++c) {
                sum[c] += w * p[c];
            }
        }
        weight += w;
    }
    if (weight <= 0.0 || img.pixels.empty()) {
        return {0, 0, 0, 0};
    }
    std::array<float, 4> out{};
    for (int c = 0; c < 3; ++c) {
        const double v = gray ? sum[0] / weight : sum[c] / weight;
        out[c] = round_to_depth(static_cast<float>(v), d.depth);
    }
    out[3] = round_to_depth(static_cast<float>(alpha_sum / static_cast<double>(img.pixels.size())),
                            d.depth);
    return out;
}

}  // namespace

Result<std::uint32_t> parse_sample_size(std::string_view command, const json& params) {
    if (!params.is_object()) {
        return 1u;
    }
    auto it = params.find("size");
    if (it == params.end() || it->is_null() || *it == json("point")) {
        return 1u;
    }
    // Whole numbers only (3.0 is refused); JSON text gives unsigned integers, values built in
    // code may be signed ones.
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() <= 101 &&
        known_size(static_cast<std::uint32_t>(it->get<std::int64_t>()))) {
        return static_cast<std::uint32_t>(it->get<std::int64_t>());
    }
    return tl::unexpected(CommandError::invalid_params(
        std::string(command), fmt::format("`size` = {} must be \"point\" or one of "
                                          "[1, 3, 5, 11, 31, 51, 101]",
                                          it->dump())));
}

std::array<float, 4> sample_document_color(const doc::Doc& d, double x, double y,
                                           std::uint32_t size) {
    constexpr std::array<float, 4> kClear{0, 0, 0, 0};
    if (!std::isfinite(x) || !std::isfinite(y) || !known_size(size)) {
        return kClear;
    }
    const double fx = std::floor(x), fy = std::floor(y);
    const double lo = std::numeric_limits<std::int32_t>::min();
    const double hi = std::numeric_limits<std::int32_t>::max();
    if (fx < lo || fx > hi || fy < lo || fy > hi) {
        return kClear;
    }
    const std::int64_t px = static_cast<std::int64_t>(fx), py = static_cast<std::int64_t>(fy);
    const std::int64_t w = std::min<std::int64_t>(d.size.width, std::int64_t{INT32_MAX});
    const std::int64_t h = std::min<std::int64_t>(d.size.height, std::int64_t{INT32_MAX});
    if (px < 0 || py < 0 || px >= w || py >= h) {
        return kClear;
    }
    const std::int64_t half = size / 2;
    const Rect r{static_cast<std::int32_t>(std::max<std::int64_t>(px - half, 0)),
                 static_cast<std::int32_t>(std::max<std::int64_t>(py - half, 0)),
                 static_cast<std::int32_t>(std::min<std::int64_t>(px + half + 1, w)),
                 static_cast<std::int32_t>(std::min<std::int64_t>(py + half + 1, h))};
    const compose::RgbaImage img = compose::render_document_region(d, r);
    if (img.pixels.empty()) {
        return kClear;
    }
    if (size == 1) {
        return img.pixels.front();
    }
    return average(img, d);
}

}  // namespace velmora::engine::adjust_params
