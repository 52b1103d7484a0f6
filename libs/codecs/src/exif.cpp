// EXIF blocks: locating IFD0, the Orientation tag, and the resolution tags read and rewritten
// for export. Unusable blocks are never an error: readers give nothing, writers leave the block.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "velmora/codecs/metadata.hpp"

namespace velmora::codecs {
namespace {

constexpr std::uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

bool has_prefix(ByteSpan b) {
    return b.size() >= 6 && std::memcmp(b.data(), kExifPrefix, 6) == 0;
}

std::uint64_t rd(ByteSpan d, std::uint64_t at, int n, bool be) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint64_t byte = d[at + static_cast<std::uint64_t>(i)];
        v |= be ? byte << (8 * (n - 1 - i)) : byte << (8 * i);
    }
    return v;
}

void wr(std::uint8_t* p, std::uint64_t v, int n, bool be) {
    for (int i = 0; i < n; ++i) {
        p[i] = static_cast<std::uint8_t>(be ? v >> (8 * (n - 1 - i)) : v >> (8 * i));
    }
}

bool fits(std::uint64_t at, std::uint64_t len, std::uint64_t size) {
    std::uint64_t end = 0;
    return !__builtin_add_overflow(at, len, &end) && end <= size;
}

struct ResEntry {
    bool in_bounds = false;
    std::uint64_t value_pos = 0;
    std::uint64_t entry_pos = 0;
    std::uint64_t count = 0;
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
};

struct ResScan {
    ExifIfd0 ifd;
    std::vector<ResEntry> entries;
};

std::optional<ResScan> scan_resolution_entries(ByteSpan t) {
    auto ifd = locate_exif_ifd0(t);
    if (!ifd) {
        return std::nullopt;
    }
    ResScan scan{*ifd, {}};
    const bool be = ifd->big_endian;
    const int count_size = ifd->big_tiff ? 8 : 4;
    const std::uint64_t field = ifd->big_tiff ? 8 : 4;
    for (std::uint64_t i = 0; i < ifd->count; ++i) {
        const std::uint64_t e = ifd->entries_start + i * ifd->entry_size;
        const auto tag = static_cast<std::uint16_t>(rd(t, e, 2, be));
        if (tag != 282 && tag != 283 && tag != 296) {
            continue;
        }
        ResEntry r;
        r.tag = tag;
        r.entry_pos = e;
        r.type = static_cast<std::uint16_t>(rd(t, e + 2, 2, be));
        r.count = rd(t, e + 4, count_size, be);
        const std::uint64_t vfield = e + 4 + count_size;
        const int elem = r.type == 3 ? 2 : r.type == 5 ? 8 : 0;
        std::uint64_t total = 0;
        if (elem != 0 && !__builtin_mul_overflow(r.count, std::uint64_t(elem), &total)) {
            r.value_pos = total <= field ? vfield : rd(t, vfield, count_size, be);
            r.in_bounds = fits(r.value_pos, total, t.size());
        }
        scan.entries.push_back(r);
    }
    return scan;
}

bool usable_rational(const ResEntry& e, bool be, ByteSpan t) {
    return e.type == 5 && e.count == 1 && e.in_bounds && rd(t, e.value_pos + 4, 4, be) != 0;
}
bool usable_unit(const ResEntry& e) {
    return e.type == 3 && e.count == 1 && e.in_bounds;
}

bool usable_value(double v) {
    return std::isfinite(v) && v > 0.0 && v <= 1000000.0;
}

double round_half_away(double v) {
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

std::pair<std::uint32_t, std::uint32_t> rational_of(double v) {
    const double r = round_half_away(v);
    double num = r;
    std::uint32_t den = 1;
    if (std::fabs(v - r) >= 0.001) {
        num = round_half_away(v * 1000.0);
        den = 1000;
    }
    num = std::clamp(num, 0.0, 4294967295.0);
    return {static_cast<std::uint32_t>(num), den};
}

void remove_ifd_entries(Bytes& t, const ExifIfd0& ifd, const std::vector<std::uint64_t>& drop) {
    const std::uint64_t next = ifd.big_tiff ? 8 : 4;
    const std::uint64_t len = ifd.count * ifd.entry_size + next;
    if (!fits(ifd.entries_start, len, t.size())) {
        return;
    }
    Bytes region;
    region.reserve(len);
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < ifd.count; ++i) {
        const std::uint64_t e = ifd.entries_start + i * ifd.entry_size;
        if (std::find(drop.begin(), drop.end(), e) != drop.end()) {
            continue;
        }
        region.insert(region.end(), t.begin() + e, t.begin() + e + ifd.entry_size);
        ++kept;
    }
    const std::uint64_t next_at = ifd.entries_start + ifd.count * ifd.entry_size;
    region.insert(region.end(), t.begin() + next_at, t.begin() + next_at + next);
    region.resize(len, 0);
    const int cs = ifd.big_tiff ? 8 : 2;
    wr(&t[ifd.entries_start - cs], kept, cs, ifd.big_endian);
    std::copy(region.begin(), region.end(), t.begin() + ifd.entries_start);
}

std::optional<Bytes> make_entry(bool be, bool big, std::uint16_t tag, std::uint64_t value) {
    if (!big && value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    Bytes e(big ? 20 : 12, 0);
    const int cs = big ? 8 : 4;
    wr(&e[0], tag, 2, be);
    wr(&e[2], tag == 296 ? 3 : 5, 2, be);
    wr(&e[4], 1, cs, be);
    if (tag == 296) {
        wr(&e[4 + cs], value, 2, be);
    } else {
        wr(&e[4 + cs], value, cs, be);
    }
    return e;
}

Bytes with_prefix_of(ByteSpan original, Bytes tiff) {
    if (!has_prefix(original)) {
        return tiff;
    }
    Bytes out(kExifPrefix, kExifPrefix + 6);
    out.insert(out.end(), tiff.begin(), tiff.end());
    return out;
}

std::optional<Bytes> update_in_place(ByteSpan block, ByteSpan t, const ResScan& scan, double x,
                                     double y) {
    if (scan.entries.empty()) {
        return std::nullopt;
    }
    Bytes out(t.begin(), t.end());
    const bool be = scan.ifd.big_endian;
    std::vector<std::uint64_t> drop;
    for (const auto& e : scan.entries) {
        if ((e.tag == 282 || e.tag == 283) && usable_rational(e, be, t)) {
            const auto [n, d] = rational_of(e.tag == 282 ? x : y);
            wr(&out[e.value_pos], n, 4, be);
            wr(&out[e.value_pos + 4], d, 4, be);
        } else if (e.tag == 296 && usable_unit(e)) {
            wr(&out[e.value_pos], 2, 2, be);
        } else {
            drop.push_back(e.entry_pos);
        }
    }
    if (!drop.empty()) {
        remove_ifd_entries(out, scan.ifd, drop);
    }
    Bytes result = with_prefix_of(block, std::move(out));
    if (result.size() == block.size() && std::equal(result.begin(), result.end(), block.begin())) {
        return std::nullopt;
    }
    return result;
}

std::optional<Bytes> rebuild(ByteSpan block, ByteSpan t, const ExifIfd0& ifd, double x, double y) {
    const bool be = ifd.big_endian, big = ifd.big_tiff;
    const std::uint64_t next = big ? 8 : 4;
    if (!fits(ifd.entries_start, ifd.count * ifd.entry_size + next, t.size())) {
        return std::nullopt;
    }
    std::vector<Bytes> entries;
    for (std::uint64_t i = 0; i < ifd.count; ++i) {
        const std::uint64_t e = ifd.entries_start + i * ifd.entry_size;
        const auto tag = rd(t, e, 2, be);
        if (tag != 282 && tag != 283 && tag != 296) {
            entries.emplace_back(t.begin() + e, t.begin() + e + ifd.entry_size);
        }
    }
    if (!big && entries.size() > 65532) {
        return std::nullopt;
    }
    Bytes out(t.begin(), t.end());
    out.resize(big ? (out.size() + 7) / 8 * 8 : (out.size() + 1) / 2 * 2, 0);
    const std::uint64_t ifd_at = out.size();
    const std::uint64_t n = entries.size() + 3;
    const std::uint64_t es = ifd.entry_size, cs = big ? 8 : 2;
    const std::uint64_t after = ifd_at + cs + n * es + next;
    const std::uint64_t align = big ? 8 : 4;
    const std::uint64_t values = (after + align - 1) / align * align;
    if (!big && values + 16 > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    auto ex = make_entry(be, big, 282, values);
    auto ey = make_entry(be, big, 283, values + 8);
    auto eu = make_entry(be, big, 296, 2);
    entries.push_back(*ex);
    entries.push_back(*ey);
    entries.push_back(*eu);
    std::stable_sort(entries.begin(), entries.end(), [be](const Bytes& a, const Bytes& b) {
        return rd(a, 0, 2, be) < rd(b, 0, 2, be);
    });
    out.resize(values + 16, 0);
    wr(&out[ifd_at], n, static_cast<int>(cs), be);
    std::uint64_t at = ifd_at + cs;
    for (const auto& e : entries) {
        std::copy(e.begin(), e.end(), out.begin() + at);
        at += es;
    }
    const std::uint64_t old_next = ifd.entries_start + ifd.count * es;
    std::copy(t.begin() + old_next, t.begin() + old_next + next, out.begin() + at);
    const auto [xn, xd] = rational_of(x);
    const auto [yn, yd] = rational_of(y);
    wr(&out[values], xn, 4, be);
    wr(&out[values + 4], xd, 4, be);
    wr(&out[values + 8], yn, 4, be);
    wr(&out[values + 12], yd, 4, be);
    if (big) {
        wr(&out[8], ifd_at, 8, be);
    } else {
        wr(&out[4], ifd_at, 4, be);
    }
    return with_prefix_of(block, std::move(out));
}

}  // namespace

ByteSpan exif_tiff_structure(ByteSpan block) {
    return has_prefix(block) ? block.subspan(6) : block;
}

std::optional<ExifIfd0> locate_exif_ifd0(ByteSpan t) {
    if (t.size() < 4) {
        return std::nullopt;
    }
    ExifIfd0 r;
    if (t[0] == 'I' && t[1] == 'I') {
        r.big_endian = false;
    } else if (t[0] == 'M' && t[1] == 'M') {
        r.big_endian = true;
    } else {
        return std::nullopt;
    }
    const auto magic = rd(t, 2, 2, r.big_endian);
    if (magic == 42) {
        if (t.size() < 8) {
            return std::nullopt;
        }
        const std::uint64_t o = rd(t, 4, 4, r.big_endian);
        if (o < 8 || !fits(o, 2, t.size())) {
            return std::nullopt;
        }
        r.count = rd(t, o, 2, r.big_endian);
        r.entries_start = o + 2;
        r.entry_size = 12;
        if (!fits(r.entries_start, r.count * 12 + 4, t.size())) {
            return std::nullopt;
        }
        return r;
    }
    if (magic != 43 || t.size() < 16 || rd(t, 4, 2, r.big_endian) != 8 ||
        rd(t, 6, 2, r.big_endian) != 0) {
        return std::nullopt;
    }
    r.big_tiff = true;
    const std::uint64_t o = rd(t, 8, 8, r.big_endian);
    if (o < 16 || !fits(o, 8, t.size())) {
        return std::nullopt;
    }
    r.count = rd(t, o, 8, r.big_endian);
    r.entries_start = o + 8;
    r.entry_size = 20;
    std::uint64_t len = 0;
    if (__builtin_mul_overflow(r.count, std::uint64_t{20}, &len) ||
        !fits(r.entries_start, len + 8, t.size())) {
        return std::nullopt;
    }
    return r;
}

std::uint16_t read_exif_orientation(ByteSpan block) {
    const ByteSpan t = exif_tiff_structure(block);
    const auto ifd = locate_exif_ifd0(t);
    if (!ifd) {
        return 1;
    }
    const bool be = ifd->big_endian;
    const int cs = ifd->big_tiff ? 8 : 4;
    for (std::uint64_t i = 0; i < ifd->count; ++i) {
        const std::uint64_t e = ifd->entries_start + i * ifd->entry_size;
        if (rd(t, e, 2, be) != 274) {
            continue;
        }
        const auto type = rd(t, e + 2, 2, be);
        if (rd(t, e + 4, cs, be) != 1 || (type != 3 && type != 4)) {
            return 1;
        }
        const auto v = static_cast<std::uint16_t>(rd(t, e + 4 + cs, type == 3 ? 2 : 4, be));
        return v >= 1 && v <= 8 ? v : 1;
    }
    return 1;
}

std::optional<Bytes> exif_reset_orientation(ByteSpan block) {
    const std::size_t pre = has_prefix(block) ? 6 : 0;
    const ByteSpan t = block.subspan(pre);
    const auto ifd = locate_exif_ifd0(t);
    if (!ifd) {
        return std::nullopt;
    }
    const bool be = ifd->big_endian;
    const int cs = ifd->big_tiff ? 8 : 4;
    std::vector<std::pair<std::uint64_t, int>> fields;
    bool change = false;
    for (std::uint64_t i = 0; i < ifd->count; ++i) {
        const std::uint64_t e = ifd->entries_start + i * ifd->entry_size;
        const auto type = rd(t, e + 2, 2, be);
        if (rd(t, e, 2, be) != 274 || rd(t, e + 4, cs, be) != 1 || (type != 3 && type != 4)) {
            continue;
        }
        const int n = type == 3 ? 2 : 4;
        fields.emplace_back(e + 4 + cs, n);
        change = change || rd(t, e + 4 + cs, n, be) != 1;
    }
    if (!change) {
        return std::nullopt;
    }
    Bytes out(block.begin(), block.end());
    for (auto [pos, n] : fields) {
        if (fits(pos + pre, static_cast<std::uint64_t>(n), out.size())) {
            wr(&out[pos + pre], 1, n, be);
        }
    }
    return out;
}

std::optional<Resolution> read_exif_resolution(ByteSpan block) {
    const ByteSpan t = exif_tiff_structure(block);
    const auto scan = scan_resolution_entries(t);
    if (!scan) {
        return std::nullopt;
    }
    const bool be = scan->ifd.big_endian;
    double factor = 1.0;
    const ResEntry* x = nullptr;
    const ResEntry* y = nullptr;
    const ResEntry* unit = nullptr;
    for (const auto& e : scan->entries) {
        const ResEntry** slot = e.tag == 282 ? &x : e.tag == 283 ? &y : &unit;
        if (*slot == nullptr) {
            *slot = &e;
        }
    }
    if (unit != nullptr) {
        const auto u = usable_unit(*unit) ? rd(t, unit->value_pos, 2, be) : 0;
        if (u != 2 && u != 3) {
            return std::nullopt;
        }
        factor = u == 3 ? 2.54 : 1.0;
    }
    if (x == nullptr || y == nullptr || !usable_rational(*x, be, t) ||
        !usable_rational(*y, be, t)) {
        return std::nullopt;
    }
    auto value = [&](const ResEntry& e) {
        return double(rd(t, e.value_pos, 4, be)) / double(rd(t, e.value_pos + 4, 4, be));
    };
    const double xv = value(*x) * factor, yv = factor * value(*y);
    if (!usable_value(xv) || !usable_value(yv)) {
        return std::nullopt;
    }
    return Resolution{static_cast<float>(xv), static_cast<float>(yv)};
}

std::optional<Bytes> exif_with_resolution(ByteSpan block, double x, double y, bool create) {
    if (!usable_value(x) || !usable_value(y)) {
        return std::nullopt;
    }
    if (block.empty()) {
        if (!create) {
            return std::nullopt;
        }
        static constexpr std::uint8_t kTemplate[15] = {'I', 'I', 42, 0, 8, 0, 0, 0,
                                                       0,   0,   0,  0, 0, 0, 0};
        auto made = exif_with_resolution(ByteSpan(kTemplate, 15), x, y, true);
        return made ? made : Bytes(kTemplate, kTemplate + 15);
    }
    const ByteSpan t = exif_tiff_structure(block);
    const auto scan = scan_resolution_entries(t);
    if (!scan) {
        return std::nullopt;
    }
    if (auto now = read_exif_resolution(block);
        now && std::fabs(now->x_dpi - x) < 0.001 && std::fabs(now->y_dpi - y) < 0.001) {
        return std::nullopt;
    }
    const bool be = scan->ifd.big_endian;
    const ResEntry* first_x = nullptr;
    const ResEntry* first_y = nullptr;
    for (const auto& e : scan->entries) {
        if (e.tag == 282 && first_x == nullptr) {
            first_x = &e;
        }
        if (e.tag == 283 && first_y == nullptr) {
            first_y = &e;
        }
    }
    const bool in_place = !create || (first_x && first_y && usable_rational(*first_x, be, t) &&
                                      usable_rational(*first_y, be, t));
    if (in_place) {
        return update_in_place(block, t, *scan, x, y);
    }
    return rebuild(block, t, scan->ifd, x, y);
}

std::optional<Bytes> prepare_export_exif(ByteSpan block, const std::optional<Resolution>& res,
                                         bool create) {
    std::optional<Bytes> cur = exif_reset_orientation(block);
    ByteSpan view = cur ? ByteSpan(*cur) : block;
    const std::size_t pre = has_prefix(view) ? 6 : 0;
    if (auto ifd = locate_exif_ifd0(view.subspan(pre))) {
        const std::uint64_t at = pre + ifd->entries_start + ifd->count * ifd->entry_size;
        const std::uint64_t n = ifd->big_tiff ? 8 : 4;
        if (fits(at, n, view.size()) &&
            std::any_of(view.begin() + at, view.begin() + at + n, [](auto b) { return b != 0; })) {
            Bytes copy(view.begin(), view.end());
            std::fill(copy.begin() + at, copy.begin() + at + n, 0);
            cur = std::move(copy);
            view = *cur;
        }
    }
    if (res) {
        if (auto next = exif_with_resolution(view, res->x_dpi, res->y_dpi, create)) {
            cur = std::move(next);
        }
    }
    return cur;
}

std::optional<Bytes> image_export_exif(const CodecImage& image) {
    const auto& m = image.metadata;
    Bytes block;
    if (!m.exif || m.exif->empty()) {
        if (!m.resolution || (std::fabs(m.resolution->x_dpi - 72.0f) <= 0.01f &&
                              std::fabs(m.resolution->y_dpi - 72.0f) <= 0.01f)) {
            return std::nullopt;
        }
    } else {
        block = *m.exif;
    }
    auto out = prepare_export_exif(block, m.resolution, true);
    Bytes result = out ? std::move(*out) : std::move(block);
    if (result.empty()) {
        return std::nullopt;
    }
    return result;
}

}  // namespace velmora::codecs
