// The error of opening and saving documents, and the note collectors that readers and writers
// share: a plain list of unique notes, and notes grouped by sentence with the names they
// concern.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/codecs/error.hpp"

namespace velmora::io {

enum class IoErrorKind : std::uint8_t {
    Pdn,
    Krita,
    OpenRaster,
    Xcf,
    Psd,
    Codec,
    UnknownFormat,
    Unsupported,
    Bundle,
    Raw,
    Svg,
    Other,
    Cancelled,
};

/// A failure of an open or a save: a kind, its message, and for `Codec` the codec's error.
struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string message;
    std::optional<codecs::CodecError> codec;

    static IoError of(IoErrorKind k, std::string m) { return {k, std::move(m), std::nullopt}; }
    static IoError from_codec(codecs::CodecError e) {
        return {IoErrorKind::Codec, {}, std::move(e)};
    }
    static IoError unsupported(std::string m) { return of(IoErrorKind::Unsupported, std::move(m)); }
    static IoError cancelled() { return of(IoErrorKind::Cancelled, {}); }
    /// `Unsupported` "image too large".
    static IoError image_too_large() { return unsupported("image too large"); }
    /// `Unsupported` "{what} is not built yet" for a reader or writer that is not part of this
    /// build.
    static IoError not_built_yet(std::string_view what);

    /// "PDN: …", "codec: …", "unsupported: …", "cancelled", the bare text for Raw and Other.
    std::string to_string() const;
    friend bool operator==(const IoError&, const IoError&) = default;
};

template <typename T>
using IoResult = tl::expected<T, IoError>;

/// Appends `note` unless an equal text is already in the list.
void push_unique_note(std::vector<std::string>& notes, std::string_view note);

/// One sentence and the names of the items it applies to.
struct NoteGroup {
    std::string title;
    std::vector<std::string> names;
};

/// Notes grouped by sentence, so a note about many layers is given once.
struct NoteGroups {
    std::vector<std::string> notes;
    std::vector<NoteGroup> groups;

    /// Adds `name` to the group titled `title` (new groups go last; names are kept once).
    void add(std::string_view name, std::string_view title);
    /// The plain notes, then one line per group: the title and up to five names.
    std::vector<std::string> into_notes() &&;
};

}  // namespace velmora::io
