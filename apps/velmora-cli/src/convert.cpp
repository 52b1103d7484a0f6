// The convert subcommand: one file read by content and extension and written in the format
// that the output's extension or --format names.
#include <malloc.h>

#include <ostream>

#include "output_not_input.hpp"
#include "subcommands.hpp"
#include "velmora/automation/document_rules.hpp"
#include "velmora/automation/headless.hpp"

namespace velmora::cli {
namespace {

/// A conversion holds a few picture-sized buffers one after another (file, decoded pixels,
/// tiles, encoder input). Served from the heap and kept there when freed, a later buffer reuses
/// pages an earlier one already touched instead of fresh mappings that fault in and are cleared
/// page by page; the process ends right after, so nothing is held for long.
void keep_freed_memory_for_reuse() {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void print_warnings(std::ostream& err, const std::vector<std::string>& warnings) {
    for (const auto& w : warnings) {
        err << "warning: " << w << '\n';
    }
    err.flush();
}

}  // namespace

CliResult run_convert(const ConvertArgs& args, std::ostream&, std::ostream& err) {
    keep_freed_memory_for_reuse();
    const automation::SaveOptions options = args.export_args.save_options();
    if (auto refused = check_output_not_input(args.in_place, args.input, args.output); !refused) {
        return refused;
    }
    auto opened = automation::open_by_extension(args.input);
    if (!opened) {
        return tl::unexpected(CliError::automation(opened.error().text()));
    }
    automation::apply_raw_default_resolution(opened->doc, opened->notes,
                                             automation::kRawDefaultResolution);
    print_warnings(err, opened->notes);
    print_warnings(err, automation::format_missing_font_warnings(
                            automation::collect_missing_fonts(opened->doc)));
    auto saved = automation::save_by_extension(opened->doc, args.output, args.export_args.format,
                                               options, nullptr);
    if (!saved) {
        return tl::unexpected(CliError::automation(saved.error().text()));
    }
    print_warnings(err, *saved);
    return {};
}

}  // namespace velmora::cli
