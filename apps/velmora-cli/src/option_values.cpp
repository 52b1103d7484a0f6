// Value parsers of the command line's typed options.
#include "option_values.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "text.hpp"

namespace velmora::cli {
namespace {

enum class IntError : std::uint8_t { Empty, InvalidDigit, PosOverflow, NegOverflow };

std::string_view int_error_message(IntError e) {
    switch (e) {
        case IntError::Empty:
            return "cannot parse integer from empty string";
        case IntError::InvalidDigit:
            return "invalid digit found in string";
        case IntError::PosOverflow:
            return "number too large to fit in target type";
        case IntError::NegOverflow:
            return "number too small to fit in target type";
    }
    return "invalid integer";
}

// Reads an optional sign and decimal digits (leading zeros allowed) as a number in [min, max].
// Unsigned readers take only "+"; a "-" is then an invalid digit.
tl::expected<std::int64_t, IntError> read_integer(std::string_view s, bool allow_minus,
                                                  std::int64_t min, std::uint64_t max) {
    if (s.empty()) {
        return tl::unexpected(IntError::Empty);
    }
    bool negative = false;
    if (s[0] == '+' || (allow_minus && s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
        if (s.empty()) {
            return tl::unexpected(IntError::InvalidDigit);
        }
    }
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : max;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return tl::unexpected(IntError::InvalidDigit);
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - digit) / 10) {
            return tl::unexpected(negative ? IntError::NegOverflow : IntError::PosOverflow);
        }
        value = value * 10 + digit;
    }
    if (negative) {
        return value == 0 ? 0 : -static_cast<std::int64_t>(value - 1) - 1;
    }
    return static_cast<std::int64_t>(value);
}

tl::expected<std::uint64_t, IntError> read_u64(std::string_view s) {
    auto v = read_integer(s, false, 0, std::numeric_limits<std::uint64_t>::max() >> 1);
    if (!v && v.error() == IntError::PosOverflow) {
        // Values past 2^63 still fit an unsigned 64-bit reader; none of them is ever accepted.
        return std::numeric_limits<std::uint64_t>::max();
    }
    if (!v) {
        return tl::unexpected(v.error());
    }
    return static_cast<std::uint64_t>(*v);
}

tl::expected<std::uint16_t, IntError> read_u16(std::string_view s) {
    auto v = read_integer(s, false, 0, 65535);
    if (!v) {
        return tl::unexpected(v.error());
    }
    return static_cast<std::uint16_t>(*v);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Builds the document while counting nesting, so a hostile value cannot nest without bound.
class DepthLimitedSax {
public:
    static constexpr int kMaxDepth = 512;
    using json = nlohmann::json;

    explicit DepthLimitedSax(json& root) : dom_(root, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const std::string& s) {
        return dom_.number_float(v, s);
    }
    bool string(std::string& v) { return dom_.string(v); }
    bool binary(json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
    bool key(std::string& v) { return dom_.key(v); }
    bool end_object() { return leave() && dom_.end_object(); }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array() { return leave() && dom_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        std::string_view what = ex.what();
        // Drop the library's "[json.exception.parse_error.101] " tag; keep its own message.
        if (!what.empty() && what.front() == '[') {
            const auto close = what.find("] ");
            if (close != std::string_view::npos) {
                what.remove_prefix(close + 2);
            }
        }
        error_ = std::string(what);
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool enter() {
        if (++depth_ > kMaxDepth) {
            error_ = fmt::format("JSON nests deeper than {} levels", kMaxDepth);
            return false;
        }
        return true;
    }
    bool leave() {
        --depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    int depth_ = 0;
    std::string error_;
};

}  // namespace

std::string_view message(OptionValueError e) {
    switch (e) {
        case OptionValueError::TgaBits:
            return "expected 24 or 32";
        case OptionValueError::DpxBits:
            return "expected 8, 10, 12 or 16";
        case OptionValueError::DdsCompression:
            return "expected none, bc1, bc2 or bc3";
        case OptionValueError::TiffCompression:
            return "expected none, lzw or zip";
        case OptionValueError::JpegFormat:
            return "expected baseline, optimized or progressive";
        case OptionValueError::Bridge:
            return "expected a port, 0-65535 (--bridge also takes 127.0.0.1:<PORT>)";
    }
    return "invalid value";
}

std::string_view debug_name(OptionValueError e) {
    switch (e) {
        case OptionValueError::TgaBits:
            return "TgaBits";
        case OptionValueError::DpxBits:
            return "DpxBits";
        case OptionValueError::DdsCompression:
            return "DdsCompression";
        case OptionValueError::TiffCompression:
            return "TiffCompression";
        case OptionValueError::JpegFormat:
            return "JpegFormat";
        case OptionValueError::Bridge:
            return "Bridge";
    }
    return "OptionValueError";
}

std::string BridgeTarget::display() const {
    if (const auto* port = std::get_if<std::uint16_t>(&target)) {
        return fmt::format("127.0.0.1:{}", *port);
    }
    return std::get<std::string>(target);
}

tl::expected<std::uint8_t, std::string> parse_quality(std::string_view text) {
    const auto v = read_integer(text, true, std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max());
    if (!v) {
        return tl::unexpected(std::string(int_error_message(v.error())));
    }
    if (*v < 1 || *v > 100) {
        return tl::unexpected(fmt::format("{} is not in 1..=100", *v));
    }
    return static_cast<std::uint8_t>(*v);
}

tl::expected<TiffCompression, OptionValueError> parse_tiff_compression(std::string_view text) {
    if (text == "none") {
        return TiffCompression::None;
    }
    if (text == "lzw") {
        return TiffCompression::Lzw;
    }
    if (text == "zip") {
        return TiffCompression::Zip;
    }
    return tl::unexpected(OptionValueError::TiffCompression);
}

tl::expected<TgaBits, OptionValueError> parse_tga_bits(std::string_view text) {
    const auto v = read_u64(text);
    if (v && *v == 24) {
        return TgaBits::Bits24;
    }
    if (v && *v == 32) {
        return TgaBits::Bits32;
    }
    return tl::unexpected(OptionValueError::TgaBits);
}

tl::expected<DpxBits, OptionValueError> parse_dpx_bits(std::string_view text) {
    constexpr std::array<std::uint64_t, 4> kBits = {8, 10, 12, 16};
    const auto v = read_u64(text);
    for (std::size_t i = 0; v && i < kBits.size(); ++i) {
        if (*v == kBits[i]) {
            return static_cast<DpxBits>(i);
        }
    }
    return tl::unexpected(OptionValueError::DpxBits);
}

tl::expected<DdsCompression, OptionValueError> parse_dds_compression(std::string_view text) {
    const std::string s = ascii_lower(text);
    if (s == "none") {
        return DdsCompression::None;
    }
    if (s == "bc1" || s == "dxt1") {
        return DdsCompression::Bc1;
    }
    if (s == "bc2" || s == "dxt3") {
        return DdsCompression::Bc2;
    }
    if (s == "bc3" || s == "dxt5") {
        return DdsCompression::Bc3;
    }
    return tl::unexpected(OptionValueError::DdsCompression);
}

tl::expected<JpegFormat, OptionValueError> parse_jpeg_format(std::string_view text) {
    if (text == "baseline") {
        return JpegFormat::Baseline;
    }
    if (text == "optimized") {
        return JpegFormat::Optimized;
    }
    if (text == "progressive") {
        return JpegFormat::Progressive;
    }
    return tl::unexpected(OptionValueError::JpegFormat);
}

tl::expected<BridgeTarget, OptionValueError> parse_bridge(std::string_view text) {
    if (const auto port = read_u16(trim_unicode_space(text))) {
        return BridgeTarget{*port};
    }
    if (text.find(':') != std::string_view::npos) {
        return BridgeTarget{std::string(text)};
    }
    return tl::unexpected(OptionValueError::Bridge);
}

tl::expected<std::uint16_t, NotAPort> parse_port(std::string_view text) {
    if (const auto port = read_u16(trim_unicode_space(text))) {
        return *port;
    }
    return tl::unexpected(NotAPort{});
}

tl::expected<JsonValue, std::string> parse_json_value(std::string_view text) {
    auto value = std::make_shared<nlohmann::json>();
    DepthLimitedSax sax(*value);
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax,
                                              nlohmann::json::input_format_t::json, true);
    if (!ok || !sax.error().empty()) {
        return tl::unexpected(sax.error().empty() ? std::string("invalid JSON") : sax.error());
    }
    return JsonValue(std::move(value));
}

}  // namespace velmora::cli
