// Fonts that a document's type layers use and the system cannot supply, looked up in the
// fontconfig database by family name.
#include <algorithm>
#include <mutex>

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>

#include "velmora/automation/document_rules.hpp"

namespace velmora::automation {
namespace {

void collect_names(const std::vector<doc::Layer>& layers, std::vector<std::string>& out) {
    auto add = [&](const std::string& name) {
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) {
            out.push_back(name);
        }
    };
    for (const doc::Layer& layer : layers) {
        if (const doc::TextData* t = layer.content.text()) {
            add(t->font_family);
            for (const doc::TextRun& run : t->runs) {
                add(run.style.font_family);
            }
        }
        if (const auto* children = layer.children()) {
            collect_names(*children, out);
        }
    }
}

// One lookup at a time: the library's configuration is shared by the process.
std::mutex& font_lock() {
    static std::mutex lock;
    return lock;
}

bool family_installed(FcConfig* config, const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* found = FcFontList(config, pattern, objects);
    bool installed = found != nullptr && found->nfont > 0;
    if (found != nullptr) {
        FcFontSetDestroy(found);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (installed) {
        return true;
    }
    // A PostScript name ("Arial-BoldMT") names an installed face as well.
    pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME,
                       reinterpret_cast<const FcChar8*>(family.c_str()));
    objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    found = FcFontList(config, pattern, objects);
    installed = found != nullptr && found->nfont > 0;
    if (found != nullptr) {
        FcFontSetDestroy(found);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return installed;
}

}  // namespace

std::vector<std::string> collect_missing_fonts(const doc::Doc& doc) {
    std::vector<std::string> names;
    collect_names(doc.layers, names);
    if (names.empty()) {
        return {};
    }
    std::lock_guard guard(font_lock());
    // Loaded once per process: scanning the font folders costs far more than a lookup.
    static FcConfig* const config = FcInitLoadConfigAndFonts();
    std::vector<std::string> missing;
    for (const auto& name : names) {
        if (config == nullptr || !family_installed(config, name)) {
            missing.push_back(name);
        }
    }
    return missing;
}

std::vector<std::string> format_missing_font_warnings(const std::vector<std::string>& fonts) {
    std::vector<std::string> out;
    out.reserve(fonts.size());
    for (const auto& f : fonts) {
        out.push_back(
            fmt::format("font '{}' is not installed; text may render using a fallback face", f));
    }
    return out;
}

}  // namespace velmora::automation
