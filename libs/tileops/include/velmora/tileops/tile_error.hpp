// The error of the tile operations: a plain message, or the cancelled marker. The engine reports
// a message as its plain-message command error and `cancelled` as its cancelled error.
#pragma once

#include <string>

namespace velmora::tileops {

class TileOpError {
public:
    static TileOpError message(std::string text) { return TileOpError(false, std::move(text)); }
    static TileOpError cancelled() { return TileOpError(true, "cancelled"); }

    bool is_cancelled() const { return cancelled_; }
    /// The display text ("cancelled" for the cancelled marker).
    const std::string& text() const { return text_; }

    friend bool operator==(const TileOpError&, const TileOpError&) = default;

private:
    TileOpError(bool cancelled, std::string text) : cancelled_(cancelled), text_(std::move(text)) {}
    bool cancelled_;
    std::string text_;
};

}  // namespace velmora::tileops
