// The manifest's pretty JSON writer: two spaces per level, one member or element per line,
// members in the order the caller writes them, floats in their shortest round-trip text.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::format {

/// Shortest decimal text of an f32 that reads back to the same value: plain notation for
/// decimal exponents -6..12, exponent notation (1e+20, 1.5e-7) otherwise; always a point or an
/// exponent ("1.0"); "-0.0" for negative zero. Non-finite values give "null".
std::string manifest_f32_text(float v);
/// The same for f64, with plain notation for decimal exponents -5..15.
std::string manifest_f64_text(double v);
/// Appends `s` as a JSON string: quote and backslash escaped, \b \t \n \f \r short escapes,
/// other bytes below 0x20 as \u00xx, everything else (solidus, DEL, UTF-8) as it is.
void append_json_string(std::string& out, std::string_view s);

class ManifestWriter {
public:
    explicit ManifestWriter(std::size_t reserve = 128) { out_.reserve(reserve); }

    /// Starts a member of the innermost open object: separator, line break, indent, key.
    ManifestWriter& key(std::string_view k);
    /// Starts an element of the innermost open array.
    ManifestWriter& element();

    void open_object();
    void close_object();
    void open_array();
    void close_array();

    void string(std::string_view s) { append_json_string(out_, s); }
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f32(float v) { out_ += manifest_f32_text(v); }
    void f64(double v) { out_ += manifest_f64_text(v); }
    void boolean(bool v) { out_ += v ? "true" : "false"; }
    void null() { out_ += "null"; }
    /// Writes a raw JSON value in the pretty layout, object members in ascending key order.
    void raw(const nlohmann::json& v);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void newline_indent();
    void separator();

    std::string out_;
    std::vector<bool> has_members_;  // one flag per open object or array
};

}  // namespace velmora::format
