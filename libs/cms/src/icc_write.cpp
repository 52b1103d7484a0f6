// The ICC writer: header, tag list in fixed order, element encodings, shared data blocks for
// identical tags, and the operations on a profile's bytes (icc_bytes, reserialize,
// fingerprint, equality).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "icc_elements.hpp"
#include "velmora/cms/icc_writer.hpp"

namespace velmora::cms {

using detail::sig;

namespace {

using Buf = std::vector<std::uint8_t>;

void put32(Buf& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}
void put16(Buf& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put_s15(Buf& b, double v) {
    put32(b, static_cast<std::uint32_t>(to_s15f16(v)));
}
void pad4(Buf& b) {
    while (b.size() % 4)
        b.push_back(0);
}
void start(Buf& b, const char (&type)[5]) {
    put32(b, sig(type));
    put32(b, 0);
}

std::size_t table_length(const std::vector<ToneCurve>& set) {
    std::size_t n = 2;
    for (const ToneCurve& c : set) {
        switch (c.kind) {
            case ToneCurve::Kind::Sampled:
                n = std::max(n, c.values.size());
                break;
            case ToneCurve::Kind::Identity:
                break;
            case ToneCurve::Kind::Gamma:
            case ToneCurve::Kind::Parametric:
                n = std::max<std::size_t>(n, 1024);
                break;
        }
    }
    return std::min<std::size_t>(n, 4096);
}

void put_tables(Buf& b, const std::vector<ToneCurve>& set, std::size_t len, bool sixteen) {
    for (const ToneCurve& c : set) {
        const std::vector<float> v = (c.kind == ToneCurve::Kind::Sampled && c.values.size() == len)
                                         ? c.values
                                         : c.sample(len);
        for (float x : v) {
            if (sixteen) {
                put16(b, to_u16_sample(x));
            } else {
                b.push_back(to_u8_sample(x));
            }
        }
    }
}

bool uniform_grid(const Clut& c) {
    const auto& g = c.grid_points();
    return !g.empty() &&
           std::all_of(g.begin(), g.end(), [&](std::uint32_t x) { return x == g[0]; });
}

std::optional<Buf> encode_lut8_16(const std::vector<Stage>& st, bool sixteen) {
    std::size_t k = 0;
    const Stage* matrix = nullptr;
    if (st.size() == 4 && st[0].kind == StageKind::Matrix && st[0].rows == 3 && st[0].cols == 3) {
        matrix = &st[0];
        k = 1;
    }
    if (st.size() != k + 3 || st[k].kind != StageKind::Curves ||
        st[k + 1].kind != StageKind::Clut || st[k + 2].kind != StageKind::Curves) {
        return std::nullopt;
    }
    const Clut& clut = *st[k + 1].clut;
    if (!uniform_grid(clut) || clut.grid_points()[0] > 255)
        return std::nullopt;
    Buf b;
    start(b, sixteen ? "mft2" : "mft1");
    b.push_back(static_cast<std::uint8_t>(clut.inputs()));
    b.push_back(static_cast<std::uint8_t>(clut.outputs()));
    b.push_back(static_cast<std::uint8_t>(clut.grid_points()[0]));
    b.push_back(0);
    static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        put_s15(b, matrix ? matrix->matrix[i] : kIdentity[i]);
    const std::size_t n = sixteen ? table_length(st[k].curves) : 256;
    const std::size_t m = sixteen ? table_length(st[k + 2].curves) : 256;
    if (sixteen) {
        put16(b, static_cast<std::uint16_t>(n));
        put16(b, static_cast<std::uint16_t>(m));
    }
    put_tables(b, st[k].curves, n, sixteen);
    for (float v : clut.data()) {
        if (sixteen) {
            put16(b, to_u16_sample(v));
        } else {
            b.push_back(to_u8_sample(v));
        }
    }
    put_tables(b, st[k + 2].curves, m, sixteen);
    return b;
}

void append_curve_set(Buf& b, const std::vector<ToneCurve>& set) {
    for (const ToneCurve& c : set) {
        const Buf e = encode_curve_element(c);
        b.insert(b.end(), e.begin(), e.end());
        pad4(b);
    }
}

void append_clut(Buf& b, const Clut& c) {
    for (std::size_t i = 0; i < 16; ++i) {
        b.push_back(i < c.inputs() ? static_cast<std::uint8_t>(c.grid_points()[i]) : 0);
    }
    b.push_back(2);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    for (float v : c.data())
        put16(b, to_u16_sample(v));
    pad4(b);
}

void append_matrix(Buf& b, const Stage& m) {
    for (double v : m.matrix)
        put_s15(b, v);
    for (double v : m.offset)
        put_s15(b, v);
}

bool is(const std::vector<Stage>& st, std::size_t i, StageKind k) {
    return i < st.size() && st[i].kind == k;
}

bool grid_fits(const Clut& c) {
    const auto& g = c.grid_points();
    return std::all_of(g.begin(), g.end(), [](std::uint32_t x) { return x <= 255; });
}

// Offsets slots: B curves, matrix, M curves, CLUT, A curves.
std::optional<Buf> encode_lut_ab(const LutTag& tag, bool a_to_b) {
    const std::vector<Stage>& st = tag.stages;
    const Stage *a = nullptr, *clut = nullptr, *m = nullptr, *matrix = nullptr, *bc = nullptr;
    std::size_t i = 0;
    if (a_to_b) {
        if (is(st, 0, StageKind::Curves) && is(st, 1, StageKind::Clut)) {
            a = &st[0], clut = &st[1], i = 2;
        }
        if (st.size() == i + 1 && is(st, i, StageKind::Curves)) {
            bc = &st[i];
        } else if (st.size() == i + 3 && is(st, i, StageKind::Curves) &&
                   is(st, i + 1, StageKind::Matrix) && is(st, i + 2, StageKind::Curves)) {
            m = &st[i], matrix = &st[i + 1], bc = &st[i + 2];
        } else {
            return std::nullopt;
        }
    } else {
        if (!is(st, 0, StageKind::Curves))
            return std::nullopt;
        bc = &st[0], i = 1;
        if (is(st, i, StageKind::Matrix) && is(st, i + 1, StageKind::Curves)) {
            matrix = &st[i], m = &st[i + 1], i += 2;
        }
        if (is(st, i, StageKind::Clut) && is(st, i + 1, StageKind::Curves)) {
            clut = &st[i], a = &st[i + 1], i += 2;
        }
        if (i != st.size())
            return std::nullopt;
    }
    if (matrix && (matrix->rows != 3 || matrix->cols != 3))
        return std::nullopt;
    if (clut && !grid_fits(*clut->clut))
        return std::nullopt;
    Buf b;
    start(b, a_to_b ? "mAB " : "mBA ");
    b.push_back(static_cast<std::uint8_t>(tag.inputs));
    b.push_back(static_cast<std::uint8_t>(tag.outputs));
    b.push_back(0);
    b.push_back(0);
    b.resize(32, 0);
    auto set_offset = [&](int slot) {
        const std::uint32_t off = static_cast<std::uint32_t>(b.size());
        for (int k = 0; k < 4; ++k)
            b[12 + 4 * slot + k] = static_cast<std::uint8_t>(off >> (24 - 8 * k));
    };
    set_offset(0);
    append_curve_set(b, bc->curves);
    if (matrix) {
        set_offset(1);
        append_matrix(b, *matrix);
        set_offset(2);
        append_curve_set(b, m->curves);
    }
    if (clut) {
        set_offset(3);
        append_clut(b, *clut->clut);
        set_offset(4);
        append_curve_set(b, a->curves);
    }
    return b;
}

Buf encode_sf32(const Matrix3& m) {
    Buf b;
    start(b, "sf32");
    for (double v : m)
        put_s15(b, v);
    return b;
}

void header(Buf& out, const IccProfile& p, std::uint32_t size) {
    put32(out, size);
    put32(out, 0);
    put32(out, 0x04300000u);
    put32(out, profile_class_signature(p.profile_class, p.class_signature));
    put32(out, p.color_space.signature());
    put32(out, p.pcs_is_lab ? sig("Lab ") : sig("XYZ "));
    for (std::uint16_t v : {2026, 1, 1, 0, 0, 0})
        put16(out, v);
    put32(out, sig("acsp"));
    out.resize(64, 0);
    put32(out, static_cast<std::uint32_t>(p.rendering_intent));
    put_s15(out, 0.9642);
    put_s15(out, 1.0);
    put_s15(out, 0.8249);
    out.resize(128, 0);
}

using TagList = std::vector<std::pair<std::uint32_t, Buf>>;

TagList tag_list(const IccProfile& p) {
    TagList t;
    t.emplace_back(sig("desc"), encode_text_element(p.description));
    t.emplace_back(sig("cprt"), encode_text_element(p.copyright));
    t.emplace_back(sig("wtpt"), encode_xyz_element(p.white_point));
    if (p.black_point)
        t.emplace_back(sig("bkpt"), encode_xyz_element(*p.black_point));
    if (p.chromatic_adaptation)
        t.emplace_back(sig("chad"), encode_sf32(*p.chromatic_adaptation));
    if (p.colorant_matrix) {
        const Matrix3& m = *p.colorant_matrix;
        const char* names[3] = {"rXYZ", "gXYZ", "bXYZ"};
        for (int c = 0; c < 3; ++c) {
            t.emplace_back(detail::be32(reinterpret_cast<const std::uint8_t*>(names[c])),
                           encode_xyz_element({m[c], m[3 + c], m[6 + c]}));
        }
    }
    if (p.rgb_trc) {
        t.emplace_back(sig("rTRC"), encode_curve_element((*p.rgb_trc)[0]));
        t.emplace_back(sig("gTRC"), encode_curve_element((*p.rgb_trc)[1]));
        t.emplace_back(sig("bTRC"), encode_curve_element((*p.rgb_trc)[2]));
    }
    if (p.gray_trc)
        t.emplace_back(sig("kTRC"), encode_curve_element(*p.gray_trc));
    const std::uint32_t a2b[3] = {sig("A2B0"), sig("A2B1"), sig("A2B2")};
    const std::uint32_t b2a[3] = {sig("B2A0"), sig("B2A1"), sig("B2A2")};
    for (int i = 0; i < 3; ++i) {
        if (!p.a_to_b[i])
            continue;
        if (auto e = encode_lut_element(*p.a_to_b[i], true))
            t.emplace_back(a2b[i], std::move(*e));
    }
    for (int i = 0; i < 3; ++i) {
        if (!p.b_to_a[i])
            continue;
        if (auto e = encode_lut_element(*p.b_to_a[i], false))
            t.emplace_back(b2a[i], std::move(*e));
    }
    return t;
}

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(const std::uint8_t* data, std::size_t len, std::uint64_t prefix) {
    std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull;
    std::uint64_t v2 = 0x6c7967656e657261ull, v3 = 0x7465646279746573ull;
    auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    auto round = [&] {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    auto block = [&](std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    };
    // The message is the 8-byte little-endian length prefix followed by the bytes.
    const std::uint64_t total = len + 8;
    block(prefix);
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        std::uint64_t m = 0;
        for (int k = 7; k >= 0; --k)
            m = (m << 8) | data[i + k];
        block(m);
    }
    std::uint64_t last = (total & 0xff) << 56;
    for (std::size_t k = 0; i + k < len; ++k)
        last |= std::uint64_t(data[i + k]) << (8 * k);
    block(last);
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

std::int32_t to_s15f16(double v) {
    if (std::isnan(v))
        return 0;
    const double r = std::round(v * 65536.0);
    if (r <= -2147483648.0)
        return INT32_MIN;
    if (r >= 2147483647.0)
        return INT32_MAX;
    return static_cast<std::int32_t>(r);
}

std::uint16_t to_u16_sample(double v) {
    const double c = v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
    return static_cast<std::uint16_t>(
        std::floor(std::min(std::max(c * 65535.0 + 0.5, 0.0), 65535.0)));
}

std::uint8_t to_u8_sample(double v) {
    const double c = v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
    return static_cast<std::uint8_t>(std::floor(std::min(std::max(c * 255.0 + 0.5, 0.0), 255.0)));
}

std::vector<std::uint8_t> encode_xyz_element(const Xyz& v) {
    Buf b;
    start(b, "XYZ ");
    for (double x : v)
        put_s15(b, x);
    return b;
}

std::vector<std::uint8_t> encode_curve_element(const ToneCurve& c) {
    Buf b;
    static constexpr int kCount[5] = {1, 3, 4, 5, 7};
    switch (c.kind) {
        case ToneCurve::Kind::Identity:
            start(b, "curv");
            put32(b, 0);
            break;
        case ToneCurve::Kind::Gamma:
            start(b, "para");
            put16(b, 0);
            put16(b, 0);
            put_s15(b, c.gamma);
            break;
        case ToneCurve::Kind::Parametric: {
            start(b, "para");
            put16(b, c.function_type);
            put16(b, 0);
            const int k = c.function_type < 4 ? kCount[c.function_type] : 7;
            for (int i = 0; i < k; ++i)
                put_s15(b, c.params[i]);
            break;
        }
        case ToneCurve::Kind::Sampled:
            start(b, "curv");
            put32(b, static_cast<std::uint32_t>(c.values.size()));
            for (float v : c.values)
                put16(b, to_u16_sample(v));
            break;
    }
    return b;
}

std::vector<std::uint8_t> encode_text_element(std::string_view utf8) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = c;
        int len = 1;
        if (c >= 0xF0)
            cp = c & 0x07, len = 4;
        else if (c >= 0xE0)
            cp = c & 0x0F, len = 3;
        else if (c >= 0xC0)
            cp = c & 0x1F, len = 2;
        for (int k = 1; k < len && i + k < utf8.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += len;
        if (cp >= 0x10000) {
            units.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    Buf b;
    start(b, "mluc");
    put32(b, 1);
    put32(b, 12);
    for (char ch : std::string_view("enUS"))
        b.push_back(static_cast<std::uint8_t>(ch));
    put32(b, static_cast<std::uint32_t>(units.size() * 2));
    put32(b, 28);
    for (std::uint16_t u : units)
        put16(b, u);
    return b;
}

std::optional<std::vector<std::uint8_t>> encode_lut_element(const LutTag& tag, bool a_to_b) {
    switch (tag.encoding) {
        case LutEncoding::Lut8:
            return encode_lut8_16(tag.stages, false);
        case LutEncoding::Lut16:
            return encode_lut8_16(tag.stages, true);
        case LutEncoding::LutAB:
            return encode_lut_ab(tag, a_to_b);
    }
    return std::nullopt;
}

std::vector<std::uint8_t> write_icc_profile(const IccProfile& p) {
    const TagList tags = tag_list(p);
    const std::size_t n = tags.size();
    const std::size_t data_start = 132 + 12 * n;
    Buf data;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // offset, size
    for (std::size_t i = 0; i < n; ++i) {
        const Buf& e = tags[i].second;
        std::size_t same = i;
        for (std::size_t j = 0; j < i; ++j) {
            if (tags[j].second == e) {
                same = j;
                break;
            }
        }
        if (same != i) {
            entries.push_back(entries[same]);
            continue;
        }
        entries.emplace_back(static_cast<std::uint32_t>(data_start + data.size()),
                             static_cast<std::uint32_t>(e.size()));
        data.insert(data.end(), e.begin(), e.end());
        pad4(data);
    }
    Buf out;
    out.reserve(data_start + data.size());
    header(out, p, static_cast<std::uint32_t>(data_start + data.size()));
    put32(out, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        put32(out, tags[i].first);
        put32(out, entries[i].first);
        put32(out, entries[i].second);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

IccBytes IccProfile::icc_bytes() const {
    if (icc)
        return icc;
    return std::make_shared<const std::vector<std::uint8_t>>(write_icc_profile(*this));
}

IccProfile IccProfile::reserialize(IccProfile p) {
    p.icc.reset();
    p.fingerprint_cell.reset();
    p.icc = std::make_shared<const std::vector<std::uint8_t>>(write_icc_profile(p));
    return p;
}

std::uint64_t IccProfile::fingerprint() const {
    if (auto v = fingerprint_cell.get())
        return *v;
    const IccBytes b = icc_bytes();
    const std::uint64_t v = siphash13(b->data(), b->size(), b->size());
    fingerprint_cell.set(v);
    return v;
}

bool IccProfile::eq(const IccProfile& other) const {
    if (icc && icc == other.icc)
        return true;
    if (fingerprint() != other.fingerprint())
        return false;
    const IccBytes a = icc_bytes(), b = other.icc_bytes();
    return a == b || *a == *b;
}

}  // namespace velmora::cms
