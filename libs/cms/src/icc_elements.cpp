// Decoding of curve elements and of the four look-up-table tag types. Every offset is checked
// against the tag before use and every size limit before memory is reserved.
#include "icc_elements.hpp"

#include <cmath>

#include <fmt/format.h>

namespace velmora::cms::detail {

namespace {

thread_local std::uint64_t t_curve_budget = kCurveSampleBudget;

using Err = tl::unexpected<IccError>;

Err truncated() {
    return Err(IccError::truncated());
}

// True when [off, off + len) lies within n bytes, without overflow.
bool fits(std::uint64_t off, std::uint64_t len, std::uint64_t n) {
    return off <= n && len <= n - off;
}

ToneCurve table_curve(const std::uint8_t* p, std::size_t entries, bool sixteen) {
    std::vector<float> v(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        v[i] = sixteen ? be16(p + 2 * i) / 65535.0f : p[i] / 255.0f;
    }
    return ToneCurve::sampled(std::move(v));
}

// Product of the grid points times the outputs, or none when it exceeds the CLUT limit.
std::optional<std::uint64_t> clut_values(const std::uint8_t* grid, std::size_t inputs,
                                         std::uint32_t same_grid, std::uint32_t outputs) {
    std::uint64_t total = outputs;
    for (std::size_t i = 0; i < inputs; ++i) {
        const std::uint64_t g = grid ? grid[i] : same_grid;
        total *= g;
        if (total > kMaxClutValues)
            return std::nullopt;
    }
    return total;
}

Stage clut_from(const std::uint8_t* p, std::vector<std::uint32_t> grid, std::uint32_t outputs,
                std::uint64_t count, bool sixteen) {
    std::vector<float> data(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        data[i] = sixteen ? be16(p + 2 * i) / 65535.0f : p[i] / 255.0f;
    }
    return Stage::clut_stage(Clut(std::move(grid), outputs, std::move(data)));
}

tl::expected<std::vector<ToneCurve>, IccError> read_lut_tables(Bytes tag, std::uint64_t off,
                                                               std::uint32_t count,
                                                               std::uint32_t entries, bool sixteen,
                                                               std::uint64_t& end) {
    std::vector<ToneCurve> curves;
    const std::uint64_t bytes = std::uint64_t(entries) * (sixteen ? 2 : 1);
    for (std::uint32_t c = 0; c < count; ++c) {
        if (!fits(off, bytes, tag.size()))
            return truncated();
        curves.push_back(table_curve(tag.data() + off, entries, sixteen));
        off += bytes;
    }
    end = off;
    return curves;
}

tl::expected<Stage, IccError> read_curve_set(Bytes tag, std::uint64_t off, std::uint32_t count) {
    std::vector<ToneCurve> curves;
    for (std::uint32_t c = 0; c < count; ++c) {
        if (off > tag.size())
            return truncated();
        auto el = parse_curve_element(tag.subspan(off));
        if (!el)
            return Err(el.error());
        curves.push_back(std::move(el->curve));
        off += (el->length + 3) / 4 * 4;
    }
    return Stage::curves_stage(std::move(curves));
}

tl::expected<Stage, IccError> read_clut_element(Bytes tag, std::uint64_t off, std::uint32_t in,
                                                std::uint32_t out) {
    if (!fits(off, 20, tag.size()))
        return truncated();
    const std::uint8_t* p = tag.data() + off;
    std::vector<std::uint32_t> grid(p, p + in);
    for (std::uint32_t g : grid) {
        if (g == 0)
            return Err(IccError::invalid("zero grid points"));
    }
    const auto count = clut_values(p, in, 0, out);
    if (!count)
        return Err(IccError::invalid("CLUT too large"));
    const std::uint8_t precision = p[16];
    if (precision != 1 && precision != 2) {
        return Err(IccError::invalid(fmt::format("CLUT precision {}", precision)));
    }
    const std::uint64_t bytes = *count * precision;
    if (!fits(off + 20, bytes, tag.size()))
        return truncated();
    return clut_from(p + 20, std::move(grid), out, *count, precision == 2);
}

tl::expected<Stage, IccError> read_matrix_element(Bytes tag, std::uint64_t off) {
    if (!fits(off, 48, tag.size()))
        return truncated();
    const std::uint8_t* p = tag.data() + off;
    std::vector<double> m(9), o(3);
    for (int i = 0; i < 9; ++i)
        m[i] = s15f16(p + 4 * i);
    for (int i = 0; i < 3; ++i)
        o[i] = s15f16(p + 36 + 4 * i);
    return Stage::matrix_stage(3, 3, std::move(m), std::move(o));
}

bool is_identity_3x3(const std::uint8_t* p) {
    for (int i = 0; i < 9; ++i) {
        const double ideal = (i % 4 == 0) ? 1.0 : 0.0;
        if (std::fabs(s15f16(p + 4 * i) - ideal) >= 1e-6)
            return false;
    }
    return true;
}

tl::expected<LutTag, IccError> read_lut8_16(Bytes tag, bool sixteen, bool device_to_pcs) {
    if (tag.size() < 11)
        return truncated();
    const std::uint32_t i = tag[8], o = tag[9], g = tag[10];
    if (i < 1 || i > 15 || o < 1 || o > 15 || g < 1) {
        return Err(IccError::invalid("bad lut dimensions"));
    }
    if (tag.size() < 48)
        return truncated();
    std::uint32_t n = 256, m = 256;
    std::uint64_t off = 48;
    if (sixteen) {
        if (tag.size() < 52)
            return truncated();
        n = be16(tag.data() + 48);
        m = be16(tag.data() + 50);
        if (n < 2 || n > kMaxLut16Entries || m < 2 || m > kMaxLut16Entries) {
            return Err(IccError::invalid("bad lut16 table size"));
        }
        off = 52;
    }
    auto in_curves = read_lut_tables(tag, off, i, n, sixteen, off);
    if (!in_curves)
        return Err(in_curves.error());
    const auto count = clut_values(nullptr, i, g, o);
    if (!count)
        return Err(IccError::invalid("CLUT too large"));
    const std::uint64_t clut_bytes = *count * (sixteen ? 2 : 1);
    if (!fits(off, clut_bytes, tag.size()))
        return truncated();
    Stage clut = clut_from(tag.data() + off, std::vector<std::uint32_t>(i, g), o, *count, sixteen);
    off += clut_bytes;
    auto out_curves = read_lut_tables(tag, off, o, m, sixteen, off);
    if (!out_curves)
        return Err(out_curves.error());
    LutTag lut;
    if (!device_to_pcs && i == 3 && !is_identity_3x3(tag.data() + 12)) {
        double mat[9];
        for (int k = 0; k < 9; ++k)
            mat[k] = s15f16(tag.data() + 12 + 4 * k);
        lut.stages.push_back(matrix_stage_3x3(mat));
    }
    lut.stages.push_back(Stage::curves_stage(std::move(*in_curves)));
    lut.stages.push_back(std::move(clut));
    lut.stages.push_back(Stage::curves_stage(std::move(*out_curves)));
    lut.inputs = i;
    lut.outputs = o;
    lut.encoding = sixteen ? LutEncoding::Lut16 : LutEncoding::Lut8;
    return lut;
}

struct AbOffsets {
    std::uint32_t b, matrix, m, clut, a;
};

tl::expected<void, IccError> push(std::vector<Stage>& out, tl::expected<Stage, IccError> s) {
    if (!s)
        return Err(s.error());
    out.push_back(std::move(*s));
    return {};
}

#define VELMORA_CMS_TRY(expr)               \
    do {                                    \
        auto velmora_r_ = (expr);           \
        if (!velmora_r_)                    \
            return Err(velmora_r_.error()); \
    } while (0)

tl::expected<std::vector<Stage>, IccError> read_a_to_b(Bytes tag, std::uint32_t i, std::uint32_t o,
                                                       const AbOffsets& x) {
    std::vector<Stage> st;
    if (x.clut != 0) {
        if (x.a == 0)
            return Err(IccError::invalid("lutAtoB with CLUT but no A curves"));
        VELMORA_CMS_TRY(push(st, read_curve_set(tag, x.a, i)));
        VELMORA_CMS_TRY(push(st, read_clut_element(tag, x.clut, i, o)));
    } else if (i != o) {
        return Err(IccError::invalid("lutAtoB without CLUT changes channel count"));
    }
    if (x.matrix != 0) {
        VELMORA_CMS_TRY(push(st, read_curve_set(tag, x.m, o)));
        VELMORA_CMS_TRY(push(st, read_matrix_element(tag, x.matrix)));
    }
    if (x.b == 0)
        return Err(IccError::invalid("lutAtoB without B curves"));
    VELMORA_CMS_TRY(push(st, read_curve_set(tag, x.b, o)));
    return st;
}

tl::expected<std::vector<Stage>, IccError> read_b_to_a(Bytes tag, std::uint32_t i, std::uint32_t o,
                                                       const AbOffsets& x) {
    std::vector<Stage> st;
    if (x.b == 0)
        return Err(IccError::invalid("lutBtoA without B curves"));
    VELMORA_CMS_TRY(push(st, read_curve_set(tag, x.b, i)));
    if (x.matrix != 0) {
        VELMORA_CMS_TRY(push(st, read_matrix_element(tag, x.matrix)));
        VELMORA_CMS_TRY(push(st, read_curve_set(tag, x.m, i)));
    }
    if (x.clut != 0) {
        if (x.a == 0)
            return Err(IccError::invalid("lutBtoA with CLUT but no A curves"));
        VELMORA_CMS_TRY(push(st, read_clut_element(tag, x.clut, i, o)));
        VELMORA_CMS_TRY(push(st, read_curve_set(tag, x.a, o)));
    } else if (i != o) {
        return Err(IccError::invalid("lutBtoA without CLUT changes channel count"));
    }
    return st;
}

#undef VELMORA_CMS_TRY

tl::expected<LutTag, IccError> read_lut_ab(Bytes tag, bool a_to_b) {
    if (tag.size() < 10)
        return truncated();
    const std::uint32_t i = tag[8], o = tag[9];
    if (i < 1 || i > 15 || o < 1 || o > 15)
        return Err(IccError::invalid("bad lutAB dimensions"));
    if (tag.size() < 32)
        return truncated();
    const std::uint8_t* p = tag.data();
    const AbOffsets x{be32(p + 12), be32(p + 16), be32(p + 20), be32(p + 24), be32(p + 28)};
    auto stages = a_to_b ? read_a_to_b(tag, i, o, x) : read_b_to_a(tag, i, o, x);
    if (!stages)
        return Err(stages.error());
    return LutTag{std::move(*stages), i, o, LutEncoding::LutAB};
}

}  // namespace

std::string sig_text(std::uint32_t s) {
    std::string t(4, ' ');
    for (int i = 0; i < 4; ++i)
        t[i] = static_cast<char>((s >> (24 - 8 * i)) & 0xff);
    return t;
}

tl::expected<std::optional<Bytes>, IccError> find_tag(const std::vector<TagEntry>& tags, Bytes data,
                                                      std::uint64_t length,
                                                      std::uint32_t signature) {
    for (const TagEntry& e : tags) {
        if (e.signature != signature)
            continue;
        if (!fits(e.offset, e.size, length))
            return truncated();
        return std::optional<Bytes>(data.subspan(e.offset, e.size));
    }
    return std::optional<Bytes>();
}

void reset_curve_budget() {
    t_curve_budget = kCurveSampleBudget;
}

tl::expected<CurveElement, IccError> parse_curve_element(Bytes b) {
    const std::size_t n = b.size();
    if (n < 4)
        return truncated();
    const std::uint32_t type = be32(b.data());
    if (type == sig("curv")) {
        if (n < 12)
            return truncated();
        const std::uint32_t c = be32(b.data() + 8);
        if (c > kMaxCurveEntries)
            return Err(IccError::invalid("curve too long"));
        if (c == 0)
            return CurveElement{ToneCurve::identity(), 12};
        if (c == 1) {
            if (n < 14)
                return truncated();
            return CurveElement{ToneCurve::gamma_curve(be16(b.data() + 12) / 256.0), 14};
        }
        const std::uint64_t len = 12 + 2 * std::uint64_t(c);
        if (len > n)
            return truncated();
        if (t_curve_budget < c) {
            return Err(IccError::invalid("the profile's curves hold too many samples"));
        }
        t_curve_budget -= c;
        return CurveElement{table_curve(b.data() + 12, c, true), static_cast<std::size_t>(len)};
    }
    if (type == sig("para")) {
        if (n < 10)
            return truncated();
        const std::uint16_t t = be16(b.data() + 8);
        if (t > 4)
            return Err(IccError::unsupported(fmt::format("parametric curve type {}", t)));
        static constexpr int kCount[5] = {1, 3, 4, 5, 7};
        CurveParams p{};
        for (int k = 0; k < kCount[t]; ++k) {
            if (12 + 4 * std::size_t(k) + 4 > n)
                return truncated();
            p[k] = s15f16(b.data() + 12 + 4 * k);
        }
        const std::size_t len = 12 + 4 * std::size_t(kCount[t]);
        if (t == 0)
            return CurveElement{ToneCurve::gamma_curve(p[0]), len};
        return CurveElement{ToneCurve::parametric(t, p), len};
    }
    return Err(IccError::unsupported(fmt::format("curve type {}", sig_text(type))));
}

tl::expected<std::optional<LutTag>, IccError> read_lut_tag(const std::vector<TagEntry>& tags,
                                                           Bytes data, std::uint64_t length,
                                                           std::uint32_t signature,
                                                           bool /*device_to_pcs*/ dtp) {
    auto found = find_tag(tags, data, length, signature);
    if (!found)
        return Err(found.error());
    if (!*found)
        return std::optional<LutTag>();
    const Bytes tag = **found;
    if (tag.size() < 4)
        return truncated();
    const std::uint32_t type = be32(tag.data());
    tl::expected<LutTag, IccError> r = Err(IccError::truncated());
    if (type == sig("mft1") || type == sig("mft2")) {
        r = read_lut8_16(tag, type == sig("mft2"), dtp);
    } else if (type == sig("mAB ")) {
        r = read_lut_ab(tag, true);
    } else if (type == sig("mBA ")) {
        r = read_lut_ab(tag, false);
    } else {
        return Err(IccError::unsupported(fmt::format("LUT type {}", sig_text(type))));
    }
    if (!r)
        return Err(r.error());
    return std::optional<LutTag>(std::move(*r));
}

}  // namespace velmora::cms::detail
