// Photoshop image resource blocks of a flat file, read for the one-layer import.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::io {

struct ImageResource {
    std::uint16_t id = 0;
    std::span<const std::uint8_t> data;
};

/// The run of 8BIM blocks; none when it does not parse to its end.
std::optional<std::vector<ImageResource>> parse_image_resources(std::span<const std::uint8_t> d);
const ImageResource* find_resource(const std::vector<ImageResource>& list, std::uint16_t id);
/// Resource 1045: UTF-16 names, each behind its character count.
std::vector<std::string> read_alpha_unicode_names(std::span<const std::uint8_t> d);
/// The display kind of each channel (1077, else 1007); 2 is a spot channel.
std::vector<std::uint8_t> channel_kinds(const std::vector<ImageResource>& list);
/// Resource 1032: guide positions in pixels, split by direction.
void read_guides(const std::vector<ImageResource>& list, std::vector<double>& horizontal,
                 std::vector<double>& vertical);

}  // namespace velmora::io
