// The error of every ICC operation: truncated data, data that is not ICC at all, invalid
// content and features the colour engine does not support, each with its display text.
#pragma once

#include <string>

namespace velmora::cms {

enum class IccErrorKind { Truncated, NotIcc, Invalid, Unsupported };

struct IccError {
    IccErrorKind kind = IccErrorKind::Truncated;
    std::string text;  // detail of Invalid and Unsupported

    static IccError truncated() { return {IccErrorKind::Truncated, {}}; }
    static IccError not_icc() { return {IccErrorKind::NotIcc, {}}; }
    static IccError invalid(std::string t) { return {IccErrorKind::Invalid, std::move(t)}; }
    static IccError unsupported(std::string t) { return {IccErrorKind::Unsupported, std::move(t)}; }

    /// The display text, e.g. "invalid ICC profile: 1025 tags".
    std::string message() const;

    friend bool operator==(const IccError&, const IccError&) = default;
};

}  // namespace velmora::cms
