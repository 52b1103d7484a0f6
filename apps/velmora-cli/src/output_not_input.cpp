// File identity of an input and an output path.
#include "output_not_input.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {
namespace {

// The path's components: a leading "/" as root, then each name; empty and "." components
// after the first do not count.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    if (path.starts_with('/')) {
        out.emplace_back("/");
    }
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t end = std::min(path.find('/', i), path.size());
        const std::string_view part = path.substr(i, end - i);
        if (!part.empty() && (part != "." || (out.empty() && i == 0))) {
            out.push_back(part);
        }
        i = end + 1;
    }
    return out;
}

bool same_components(const std::string& a, const std::string& b) {
    return components(a) == components(b);
}

// Device and inode of the file or folder at `path`, links followed. stat() rather than open():
// it needs no read permission and never touches a FIFO or device.
bool file_identity(const std::filesystem::path& path, dev_t& dev, ino_t& ino) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

}  // namespace

CliResult check_output_not_input(bool in_place, const std::filesystem::path& input,
                                 const std::filesystem::path& output) {
    if (in_place) {
        return {};
    }
    const auto refuse = [&] {
        return CliResult(tl::unexpected(CliError::output_is_input(output.native())));
    };
    if (same_components(input.native(), output.native())) {
        return refuse();
    }
    dev_t in_dev{};
    dev_t out_dev{};
    ino_t in_ino{};
    ino_t out_ino{};
    if (file_identity(input, in_dev, in_ino) && file_identity(output, out_dev, out_ino)) {
        return in_dev == out_dev && in_ino == out_ino ? refuse() : CliResult{};
    }
    std::error_code ec_in;
    std::error_code ec_out;
    const auto abs_in = std::filesystem::absolute(input, ec_in);
    const auto abs_out = std::filesystem::absolute(output, ec_out);
    if (ec_in || ec_out) {
        return {};
    }
    return same_components(abs_in.native(), abs_out.native()) ? refuse() : CliResult{};
}

}  // namespace velmora::cli
