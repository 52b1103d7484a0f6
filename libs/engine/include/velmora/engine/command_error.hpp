// The one error type of engine commands: every handler, executor check and background job
// reports failure as a CommandError value whose display text is fixed per variant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::engine {

class CommandError {
public:
    /// Variants in their fixed order.
    enum class Kind : std::uint8_t {
        UnknownCommand,
        Unavailable,
        InvalidParams,
        NoDocument,
        NoSuchLayer,
        NoSuchLayerListed,
        Message,
        Cancelled,
    };

    static CommandError unknown_command(std::string id);
    static CommandError unavailable(std::string id, std::string reason);
    static CommandError invalid_params(std::string id, std::string message);
    static CommandError invalid_params_str(std::string_view id, std::string_view message);
    static CommandError no_document();
    static CommandError no_such_layer(std::uint64_t layer);
    static CommandError no_such_layer_listed(std::uint64_t layer, std::string listing);
    static CommandError message(std::string text);
    static CommandError cancelled();

    Kind kind() const { return kind_; }
    /// Command id (UnknownCommand, Unavailable, InvalidParams), else empty.
    const std::string& command() const { return command_; }
    /// Reason, message or listing, by variant; empty for the others.
    const std::string& detail() const { return detail_; }
    /// Layer id of the two no-such-layer variants, else 0.
    std::uint64_t layer() const { return layer_; }

    /// The display text: "unknown command `{}`", "command `{}` is not available right now: {}",
    /// "invalid parameters for `{}`: {}", "no active document", "no such layer {}",
    /// "no such layer {}; {}", the message itself, or "cancelled".
    std::string text() const;

    friend bool operator==(const CommandError&, const CommandError&) = default;

private:
    CommandError(Kind kind, std::string command, std::string detail, std::uint64_t layer)
        : kind_(kind), command_(std::move(command)), detail_(std::move(detail)), layer_(layer) {}

    Kind kind_;
    std::string command_;
    std::string detail_;
    std::uint64_t layer_ = 0;
};

}  // namespace velmora::engine
