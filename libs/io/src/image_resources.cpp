// Photoshop image resources that a flat file carries (8BIM blocks): alpha channel names,
// channel kinds, the quick-mask channel and the guides, as the one-layer import uses them.
#include "image_resources.hpp"

#include <cstring>

namespace velmora::io {
namespace {

std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
           (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::optional<std::vector<ImageResource>> parse_image_resources(std::span<const std::uint8_t> d) {
    std::vector<ImageResource> out;
    std::size_t pos = 0;
    while (pos < d.size()) {
        if (d.size() - pos < 12 || std::memcmp(&d[pos], "8BIM", 4) != 0) {
            return std::nullopt;
        }
        const std::uint16_t id = static_cast<std::uint16_t>((d[pos + 4] << 8) | d[pos + 5]);
        const std::size_t name_total = (std::size_t{d[pos + 6]} + 2) & ~std::size_t{1};
        const std::size_t size_at = pos + 6 + name_total;
        if (size_at + 4 > d.size()) {
            return std::nullopt;
        }
        const std::uint64_t size = be32(d, size_at);
        const std::uint64_t data_at = size_at + 4;
        if (size > d.size() - data_at) {
            return std::nullopt;
        }
        out.push_back({id, d.subspan(data_at, size)});
        pos = static_cast<std::size_t>(
            std::min<std::uint64_t>(d.size(), data_at + ((size + 1) & ~1ull)));
    }
    return out;
}

const ImageResource* find_resource(const std::vector<ImageResource>& list, std::uint16_t id) {
    for (const auto& r : list) {
        if (r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

std::vector<std::string> read_alpha_unicode_names(std::span<const std::uint8_t> d) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (d.size() - pos >= 4) {
        const std::uint64_t chars = be32(d, pos);
        pos += 4;
        if (chars > (d.size() - pos) / 2) {
            break;
        }
        std::string name;
        for (std::uint64_t i = 0; i < chars; ++i, pos += 2) {
            std::uint32_t u = (std::uint32_t{d[pos]} << 8) | d[pos + 1];
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < chars) {
                const std::uint32_t lo = (std::uint32_t{d[pos + 2]} << 8) | d[pos + 3];
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    ++i, pos += 2;
                }
            }
            if (u != 0) {
                append_utf8(name, u);
            }
        }
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::uint8_t> channel_kinds(const std::vector<ImageResource>& list) {
    std::vector<std::uint8_t> kinds;
    if (const auto* r = find_resource(list, 1077)) {
        for (std::size_t at = 4; at + 13 <= r->data.size(); at += 13) {
            kinds.push_back(r->data[at + 12]);
        }
    } else if (const auto* old = find_resource(list, 1007)) {
        for (std::size_t at = 0; at + 14 <= old->data.size(); at += 14) {
            kinds.push_back(old->data[at + 12]);
        }
    }
    return kinds;
}

void read_guides(const std::vector<ImageResource>& list, std::vector<double>& horizontal,
                 std::vector<double>& vertical) {
    const auto* r = find_resource(list, 1032);
    if (r == nullptr || r->data.size() < 16) {
        return;
    }
    const std::uint32_t count = be32(r->data, 12);
    std::size_t at = 16;
    for (std::uint32_t i = 0; i < count && r->data.size() - at >= 5; ++i, at += 5) {
        const auto pos = static_cast<std::int32_t>(be32(r->data, at));
        (r->data[at + 4] == 1 ? horizontal : vertical).push_back(pos / 32.0);
    }
}

}  // namespace velmora::io
