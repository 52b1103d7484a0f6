// The error of every headless operation: an engine command failure carried unchanged, a plain
// message, a file-system failure, a document reader or writer failure, or a native bundle
// failure. Each shows as its own text.
#pragma once

#include <string>
#include <variant>

#include <tl/expected.hpp>

#include "velmora/engine/command_error.hpp"
#include "velmora/format/bundle_error.hpp"
#include "velmora/io/io_error.hpp"

namespace velmora::automation {

class AutomationError {
public:
    enum class Kind : std::uint8_t { Engine, Message, Io, DocumentFormat, Bundle };

    static AutomationError engine(engine::CommandError e) { return AutomationError(std::move(e)); }
    static AutomationError message(std::string text);
    /// Shown as "I/O: {text}".
    static AutomationError io(std::string text);
    static AutomationError document_format(io::IoError e) { return AutomationError(std::move(e)); }
    static AutomationError bundle(format::BundleError e) { return AutomationError(std::move(e)); }

    Kind kind() const;
    /// The command error of the engine variant, else null.
    const engine::CommandError* command_error() const;
    /// The display text.
    std::string text() const;

private:
    struct Plain {
        std::string text;
    };
    struct Io {
        std::string text;
    };
    using Value = std::variant<engine::CommandError, Plain, Io, io::IoError, format::BundleError>;

    explicit AutomationError(Value v) : value_(std::move(v)) {}
    Value value_;
};

template <class T>
using AutomationResult = tl::expected<T, AutomationError>;

}  // namespace velmora::automation
