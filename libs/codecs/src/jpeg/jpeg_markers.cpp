// Walks over JPEG marker segments: the scan survey (how much entropy-coded data there is and
// whether the file is complete) and the metadata segments (JFIF density, EXIF, XMP, ICC chunks,
// Photoshop resources, Adobe transform, first frame header). Every read is bounds-checked.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "jpeg/jpeg_format.hpp"

namespace velmora::codecs::jpeg {
namespace {

std::uint16_t be16(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}

bool begins(std::span<const std::uint8_t> p, std::string_view s) {
    return p.size() >= s.size() && std::memcmp(p.data(), s.data(), s.size()) == 0;
}

bool valid_utf8(std::span<const std::uint8_t> s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t c = s[i];
        std::size_t n = c < 0x80         ? 0
                        : (c >> 5) == 6  ? 1
                        : (c >> 4) == 14 ? 2
                        : (c >> 3) == 30 ? 3
                                         : 9;
        if (n == 9 || (n == 1 && c < 0xC2) || i + n >= s.size() + (n == 0 ? 1 : 0)) {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n + 1;
    }
    return true;
}

void take_segment(JpegMarkers& m, std::uint8_t marker, std::span<const std::uint8_t> p) {
    if (marker == kApp0 && p.size() >= 12 && begins(p, std::string_view("JFIF\0", 5))) {
        const float x = be16(p, 8), y = be16(p, 10);
        if (x != 0 && y != 0) {
            if (p[7] == 1) {
                m.jfif_resolution = Resolution{x, y};
            } else if (p[7] == 2) {
                m.jfif_resolution = Resolution{x * 2.54f, y * 2.54f};
            } else {
                m.jfif_resolution.reset();
            }
        }
    } else if (marker == kApp1 && p.size() >= 6 && begins(p, std::string_view("Exif\0\0", 6))) {
        if (!m.exif) {
            m.exif = std::vector<std::uint8_t>(p.begin() + 6, p.end());
        }
    } else if (marker == kApp1 && p.size() >= 29 && begins(p, kXmpSignature)) {
        auto rest = p.subspan(29);
        if (!m.xmp && valid_utf8(rest)) {
            while (!rest.empty() && rest.back() == 0) {
                rest = rest.first(rest.size() - 1);
            }
            m.xmp = std::vector<std::uint8_t>(rest.begin(), rest.end());
        }
    } else if (marker == kApp2 && p.size() >= 14 &&
               begins(p, std::string_view("ICC_PROFILE\0", 12))) {
        m.icc_chunks.push_back({p[12], p[13], p.subspan(14)});
    } else if (marker == kApp13 && p.size() >= 14 &&
               begins(p, std::string_view("Photoshop 3.0\0", 14))) {
        if (m.image_resources.size() <= kMaxImageResources) {
            m.image_resources.insert(m.image_resources.end(), p.begin() + 14, p.end());
        }
    } else if (marker == kApp14 && p.size() >= 12 && begins(p, "Adobe")) {
        m.adobe = true;
        m.adobe_transform = p[11];
    } else if (is_frame_marker(marker) && p.size() >= 6 && !m.frame) {
        m.frame = Frame{be16(p, 1), be16(p, 3), p[5]};
    }
}

}  // namespace

CodecResult<ScanSurvey> survey_jpeg_scans(std::span<const std::uint8_t> d) {
    const auto none = [] {
        return tl::unexpected(
            CodecError::malformed(CodecFormat::Jpeg, "the file ends before any image data"));
    };
    if (d.size() < 3) {
        return none();
    }
    ScanSurvey s;
    std::size_t pos = 2;
    bool any_scan_data = false;
    while (true) {
        const auto* ff = static_cast<const std::uint8_t*>(
            pos < d.size() ? std::memchr(d.data() + pos, 0xFF, d.size() - pos) : nullptr);
        if (ff == nullptr || static_cast<std::size_t>(ff - d.data()) + 1 >= d.size()) {
            break;
        }
        pos = static_cast<std::size_t>(ff - d.data());
        const std::uint8_t m = d[pos + 1];
        if (const std::size_t step = bare_marker_step(m)) {
            pos += step;
            continue;
        }
        if (m == kEoi) {
            return s;
        }
        if (pos + 4 > d.size()) {
            break;
        }
        const std::size_t next = pos + 2 + be16(d, pos + 2);
        if (m != kSos) {
            pos = next;
            continue;
        }
        // Entropy-coded data runs to the next marker that is not a stuffed byte or a restart.
        std::size_t i = next;
        while (i + 1 < d.size() && !(d[i] == 0xFF && d[i + 1] != 0x00 && d[i + 1] != 0xFF &&
                                     !(d[i + 1] >= 0xD0 && d[i + 1] <= 0xD7))) {
            ++i;
        }
        if (i + 1 >= d.size()) {
            const std::size_t run = d.size() > next ? d.size() - next : 0;
            s.entropy_bytes += run;
            any_scan_data = any_scan_data || run > 0;
            break;
        }
        s.entropy_bytes += i - next;
        any_scan_data = any_scan_data || i > next;
        pos = i;
    }
    if (!any_scan_data) {
        return none();
    }
    s.truncated = true;
    return s;
}

JpegMarkers read_jpeg_markers(std::span<const std::uint8_t> d) {
    JpegMarkers m;
    std::size_t pos = 2;
    while (d.size() >= 4 && pos <= d.size() - 4 && d[pos] == 0xFF) {
        const std::uint8_t marker = d[pos + 1];
        if (const std::size_t step = bare_marker_step(marker)) {
            pos += step;
            continue;
        }
        if (marker == kSos || marker == kEoi) {
            break;
        }
        const std::size_t len = be16(d, pos + 2);
        if (len < 2 || pos + 2 + len > d.size()) {
            break;
        }
        take_segment(m, marker, d.subspan(pos + 4, len - 2));
        pos += 2 + len;
    }
    return m;
}

std::optional<std::vector<std::uint8_t>> assemble_icc_profile(std::vector<IccChunk> chunks) {
    if (chunks.empty()) {
        return std::nullopt;
    }
    if (chunks.size() > 1) {
        std::stable_sort(chunks.begin(), chunks.end(), [](const IccChunk& a, const IccChunk& b) {
            return a.sequence < b.sequence;
        });
        const std::uint8_t count = chunks[0].count;
        if (chunks.size() != count) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (chunks[i].sequence != i + 1 || chunks[i].count != count) {
                return std::nullopt;
            }
        }
    }
    std::vector<std::uint8_t> out;
    for (const auto& c : chunks) {
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
    return out;
}

std::optional<std::pair<std::uint8_t, std::uint8_t>> jpeg_frame_type(
    std::span<const std::uint8_t> d) {
    if (d.size() < 2 || d[0] != 0xFF || d[1] != 0xD8) {
        return std::nullopt;
    }
    std::size_t pos = 2;
    while (pos + 1 < d.size() && d[pos] == 0xFF) {
        const std::uint8_t m = d[pos + 1];
        if (const std::size_t step = bare_marker_step(m)) {
            pos += step;
            continue;
        }
        if (m == kSos || m == kEoi || pos + 4 > d.size()) {
            return std::nullopt;
        }
        if (is_frame_marker(m)) {
            if (pos + 4 < d.size()) {
                return std::pair{m, d[pos + 4]};
            }
            return std::nullopt;
        }
        pos += 2 + be16(d, pos + 2);
    }
    return std::nullopt;
}

void convert_ycck_to_cmyk(std::span<std::uint8_t> px) {
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const float y = px[i], cb = px[i + 1] - 128.0f, cr = px[i + 2] - 128.0f;
        const float v[3] = {y + 1.402f * cr, y - 0.344136f * cb - 0.714136f * cr, y + 1.772f * cb};
        for (int c = 0; c < 3; ++c) {
            px[i + c] = static_cast<std::uint8_t>(std::clamp(std::round(v[c]), 0.0f, 255.0f));
        }
        px[i + 3] = static_cast<std::uint8_t>(255 - px[i + 3]);
    }
}

void invert_cmyk(std::span<std::uint8_t> px) {
    for (auto& b : px) {
        b = static_cast<std::uint8_t>(255 - b);
    }
}

}  // namespace velmora::codecs::jpeg
