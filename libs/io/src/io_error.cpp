// Display texts of io errors and the note collectors.
#include "velmora/io/io_error.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velmora::io {

IoError IoError::not_built_yet(std::string_view what) {
    return unsupported(fmt::format("{} is not built yet", what));
}

std::string IoError::to_string() const {
    switch (kind) {
        case IoErrorKind::Pdn:
            return "PDN: " + message;
        case IoErrorKind::Krita:
            return "Krita: " + message;
        case IoErrorKind::OpenRaster:
            return "OpenRaster: " + message;
        case IoErrorKind::Xcf:
            return "XCF: " + message;
        case IoErrorKind::Psd:
            return "PSD: " + message;
        case IoErrorKind::Codec:
            return "codec: " + (codec ? codec->to_string() : message);
        case IoErrorKind::UnknownFormat:
            return "unknown file format: " + message;
        case IoErrorKind::Unsupported:
            return "unsupported: " + message;
        case IoErrorKind::Bundle:
            return "velm: " + message;
        case IoErrorKind::Raw:
            return message;
        case IoErrorKind::Svg:
            return "SVG: " + message;
        case IoErrorKind::Other:
            return message;
        case IoErrorKind::Cancelled:
            return "cancelled";
    }
    return message;
}

void push_unique_note(std::vector<std::string>& notes, std::string_view note) {
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) {
        notes.emplace_back(note);
    }
}

void NoteGroups::add(std::string_view name, std::string_view title) {
    for (auto& g : groups) {
        if (g.title == title) {
            if (std::find(g.names.begin(), g.names.end(), name) == g.names.end()) {
                g.names.emplace_back(name);
            }
            return;
        }
    }
    groups.push_back({std::string(title), {std::string(name)}});
}

std::vector<std::string> NoteGroups::into_notes() && {
    std::vector<std::string> out = std::move(notes);
    for (const auto& g : groups) {
        const std::size_t shown = std::min<std::size_t>(g.names.size(), 5);
        std::string names;
        for (std::size_t i = 0; i < shown; ++i) {
            names += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", g.names[i]);
        }
        if (g.names.size() > shown) {
            names += fmt::format(" and {} more", g.names.size() - shown);
        }
        out.push_back(fmt::format("{}: {}", names, g.title));
    }
    return out;
}

}  // namespace velmora::io
