// Derived formatting of records: `Name { field: value, ... }`, lists as `[a, b]`, pairs as
// `(a, b)`, optional values as `Some(x)` or `None`, texts quoted with escapes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmora/base/types.hpp"

namespace velmora::doc::detail {

std::string quote(std::string_view s);

inline std::string dbg(bool b) {
    return b ? "true" : "false";
}
inline std::string dbg(float v) {
    return format_real(v);
}
inline std::string dbg(double v) {
    return format_real(v);
}
inline std::string dbg(const std::string& s) {
    return quote(s);
}
inline std::string dbg(ColorMode m) {
    return std::string(name(m));
}
inline std::string dbg(SampleFormat s) {
    return std::string(name(s));
}
inline std::string dbg(BlendMode b) {
    return std::string(name(b));
}
inline std::string dbg(const Color& c) {
    return to_debug_string(c);
}
inline std::string dbg(const Rect& r) {
    return to_debug_string(r);
}
inline std::string dbg(const Point& p) {
    return to_debug_string(p);
}
inline std::string dbg(const PixelFormat& f) {
    return to_debug_string(f);
}

template <typename T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)std::string dbg(T v) {
    return std::to_string(v);
}

template <typename T>
std::string dbg(const T& v) requires requires {
    to_debug_string(v);
}
{ return to_debug_string(v); }

/// Unit enumerators print their variant names.
template <typename T>
requires std::is_enum_v<T> && requires(T t) {
    name(t);
}
std::string dbg(T v) {
    return std::string(name(v));
}

template <typename T>
std::string dbg(const std::optional<T>& v);
template <typename T>
std::string dbg(const std::vector<T>& v);
template <typename T, std::size_t N>
std::string dbg(const std::array<T, N>& v);
template <typename A, typename B>
std::string dbg(const std::pair<A, B>& v);

template <typename It>
std::string dbg_list(It begin, It end) {
    std::string out = "[";
    for (It it = begin; it != end; ++it) {
        if (it != begin)
            out += ", ";
        out += dbg(*it);
    }
    out += "]";
    return out;
}

template <typename T>
std::string dbg(const std::optional<T>& v) {
    return v ? "Some(" + dbg(*v) + ")" : std::string("None");
}
template <typename T>
std::string dbg(const std::vector<T>& v) {
    return dbg_list(v.begin(), v.end());
}
template <typename T, std::size_t N>
std::string dbg(const std::array<T, N>& v) {
    return dbg_list(v.begin(), v.end());
}
template <typename A, typename B>
std::string dbg(const std::pair<A, B>& v) {
    return "(" + dbg(v.first) + ", " + dbg(v.second) + ")";
}
/// A pair of f32 stored as a two-element array prints as a tuple.
inline std::string dbg_pair(const std::array<float, 2>& v) {
    return "(" + dbg(v[0]) + ", " + dbg(v[1]) + ")";
}

/// Builds `Name { a: x, b: y }`; a struct with no fields prints as `Name`.
class DebugStruct {
public:
    explicit DebugStruct(std::string_view type) : out_(type) {}
    DebugStruct& raw(std::string_view field, const std::string& value) {
        out_ += first_ ? " { " : ", ";
        first_ = false;
        out_ += field;
        out_ += ": ";
        out_ += value;
        return *this;
    }
    template <typename T>
    DebugStruct& field(std::string_view f, const T& v) {
        return raw(f, dbg(v));
    }
    std::string finish() { return first_ ? out_ : out_ + " }"; }

private:
    std::string out_;
    bool first_ = true;
};

/// `Variant(payload)`.
inline std::string dbg_tuple(std::string_view variant, const std::string& payload) {
    return std::string(variant) + "(" + payload + ")";
}

}  // namespace velmora::doc::detail
