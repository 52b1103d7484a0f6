// Construction and display of command errors.
#include "velmora/engine/command_error.hpp"

#include <fmt/format.h>

namespace velmora::engine {

CommandError CommandError::unknown_command(std::string id) {
    return {Kind::UnknownCommand, std::move(id), {}, 0};
}
CommandError CommandError::unavailable(std::string id, std::string reason) {
    return {Kind::Unavailable, std::move(id), std::move(reason), 0};
}
CommandError CommandError::invalid_params(std::string id, std::string message) {
    return {Kind::InvalidParams, std::move(id), std::move(message), 0};
}
CommandError CommandError::invalid_params_str(std::string_view id, std::string_view message) {
    return {Kind::InvalidParams, std::string(id), std::string(message), 0};
}
CommandError CommandError::no_document() {
    return {Kind::NoDocument, {}, {}, 0};
}
CommandError CommandError::no_such_layer(std::uint64_t layer) {
    return {Kind::NoSuchLayer, {}, {}, layer};
}
CommandError CommandError::no_such_layer_listed(std::uint64_t layer, std::string listing) {
    return {Kind::NoSuchLayerListed, {}, std::move(listing), layer};
}
CommandError CommandError::message(std::string text) {
    return {Kind::Message, {}, std::move(text), 0};
}
CommandError CommandError::cancelled() {
    return {Kind::Cancelled, {}, {}, 0};
}

std::string CommandError::text() const {
    switch (kind_) {
        case Kind::UnknownCommand:
            return fmt::format("unknown command `{}`", command_);
        case Kind::Unavailable:
            return fmt::format("command `{}` is not available right now: {}", command_, detail_);
        case Kind::InvalidParams:
            return fmt::format("invalid parameters for `{}`: {}", command_, detail_);
        case Kind::NoDocument:
            return "no active document";
        case Kind::NoSuchLayer:
            return fmt::format("no such layer {}", layer_);
        case Kind::NoSuchLayerListed:
            return fmt::format("no such layer {}; {}", layer_, detail_);
        case Kind::Message:
            return detail_;
        case Kind::Cancelled:
            return "cancelled";
    }
    return detail_;
}

}  // namespace velmora::engine
