// Reading the ZIP subset: end record search, central directory, entry data and the sniffer.
#include "velmora/format/zip.hpp"

#include "json/utf8.hpp"
#include "try.hpp"
#include "zip/zip_format.hpp"

#include <fmt/format.h>
#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

namespace velmora::format {

using namespace zip;

namespace {

BundleError corrupt(std::string text) {
    return BundleError::corrupt(std::move(text));
}

// UTF-8 decoding that replaces each invalid sequence with U+FFFD.
std::string lossy_utf8(std::span<const std::uint8_t> b) {
    const std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t bad = 1;
        const std::size_t len = utf8_sequence(s, i, bad);
        if (len) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

tl::expected<ZipEntry, BundleError> read_central_entry(std::span<const std::uint8_t> d,
                                                       std::uint64_t& pos, std::uint64_t dir_end) {
    if (dir_end - pos < kCentralHeader) {
        return tl::unexpected(corrupt("truncated zip central directory entry"));
    }
    VELMORA_TRY(sig, zip_read_u32(d, pos));
    if (sig != kCentralSig)
        return tl::unexpected(corrupt("bad zip central directory entry"));
    VELMORA_TRY(flags, zip_read_u16(d, pos + 8));
    VELMORA_TRY(method, zip_read_u16(d, pos + 10));
    VELMORA_TRY(crc, zip_read_u32(d, pos + 16));
    VELMORA_TRY(csize, zip_read_u32(d, pos + 20));
    VELMORA_TRY(usize, zip_read_u32(d, pos + 24));
    VELMORA_TRY(name_len, zip_read_u16(d, pos + 28));
    VELMORA_TRY(extra_len, zip_read_u16(d, pos + 30));
    VELMORA_TRY(comment_len, zip_read_u16(d, pos + 32));
    VELMORA_TRY(local_off, zip_read_u32(d, pos + 42));
    const std::uint64_t name_start = pos + kCentralHeader;
    if (name_start + name_len > dir_end)
        return tl::unexpected(corrupt("zip entry name out of range"));
    ZipEntry e;
    e.name = lossy_utf8(d.subspan(name_start, name_len));
    if (flags & 1)
        return tl::unexpected(BundleError::unsupported("encrypted zip entries"));
    const std::uint64_t rec_end = name_start + name_len + extra_len + comment_len;
    if (rec_end > dir_end) {
        return tl::unexpected(corrupt("zip central directory entry out of range"));
    }
    VELMORA_TRY(lsig, zip_read_u32(d, local_off));
    if (lsig != kLocalSig)
        return tl::unexpected(corrupt("bad zip local header"));
    VELMORA_TRY(lname, zip_read_u16(d, std::uint64_t{local_off} + 26));
    VELMORA_TRY(lextra, zip_read_u16(d, std::uint64_t{local_off} + 28));
    const std::uint64_t data_start = std::uint64_t{local_off} + kLocalHeader + lname + lextra;
    if (data_start + csize > d.size()) {
        return tl::unexpected(corrupt(fmt::format("zip entry `{}` out of range", e.name)));
    }
    e.crc = crc;
    e.compressed_size = csize;
    e.uncompressed_size = usize;
    e.method = method;
    e.data_offset = data_start;
    pos = rec_end;
    return e;
}

// Position of the end record, searched backwards over the largest possible comment.
std::optional<std::uint64_t> find_end_record(std::span<const std::uint8_t> d) {
    const std::uint64_t last = d.size() - kEndRecord;
    const std::uint64_t first = last > kMaxComment ? last - kMaxComment : 0;
    for (std::uint64_t p = last + 1; p-- > first;) {
        auto sig = zip_read_u32(d, p);
        if (!sig || *sig != kEndSig)
            continue;
        auto comment = zip_read_u16(d, p + 20);
        auto size = zip_read_u32(d, p + 12);
        auto offset = zip_read_u32(d, p + 16);
        if (!comment || !size || !offset)
            continue;
        if (p + kEndRecord + *comment != d.size())
            continue;
        if (std::uint64_t{*offset} + *size != p)
            continue;
        return p;
    }
    return std::nullopt;
}

}  // namespace

tl::expected<std::uint16_t, BundleError> zip_read_u16(std::span<const std::uint8_t> d,
                                                      std::uint64_t off) {
    if (off > d.size() || d.size() - off < 2)
        return tl::unexpected(corrupt("truncated zip"));
    return static_cast<std::uint16_t>(d[off] | d[off + 1] << 8);
}

tl::expected<std::uint32_t, BundleError> zip_read_u32(std::span<const std::uint8_t> d,
                                                      std::uint64_t off) {
    if (off > d.size() || d.size() - off < 4)
        return tl::unexpected(corrupt("truncated zip"));
    return static_cast<std::uint32_t>(d[off]) | static_cast<std::uint32_t>(d[off + 1]) << 8 |
           static_cast<std::uint32_t>(d[off + 2]) << 16 |
           static_cast<std::uint32_t>(d[off + 3]) << 24;
}

tl::expected<ZipArchive, BundleError> zip_read_directory(std::span<const std::uint8_t> d) {
    if (d.size() < kEndRecord)
        return tl::unexpected(corrupt("not a zip archive (too short)"));
    const auto end = find_end_record(d);
    if (!end)
        return tl::unexpected(corrupt("zip end-of-central-directory not found"));
    VELMORA_TRY(total, zip_read_u16(d, *end + 10));
    VELMORA_TRY(dir_size, zip_read_u32(d, *end + 12));
    VELMORA_TRY(dir_off, zip_read_u32(d, *end + 16));
    const std::uint64_t dir_end = std::uint64_t{dir_off} + dir_size;
    if (dir_end > *end)
        return tl::unexpected(corrupt("zip central directory out of range"));
    ZipArchive a;
    a.bytes = d;
    a.entries.reserve(std::min<std::uint64_t>(total, dir_size / kCentralHeader));
    std::uint64_t pos = dir_off;
    for (std::uint32_t i = 0; i < total; ++i) {
        auto e = read_central_entry(d, pos, dir_end);
        if (!e)
            return tl::unexpected(e.error());
        a.index.try_emplace(e->name, a.entries.size());
        a.entries.push_back(std::move(*e));
    }
    return a;
}

tl::expected<std::vector<std::uint8_t>, BundleError> read_zip_entry(const ZipArchive& a,
                                                                    std::string_view name,
                                                                    std::uint64_t max_len) {
    const auto it = a.index.find(std::string(name));
    if (it == a.index.end())
        return tl::unexpected(corrupt(fmt::format("missing `{}`", name)));
    return read_zip_entry_data(a, a.entries[it->second], max_len);
}

tl::expected<std::vector<std::uint8_t>, BundleError> read_zip_entry_data(const ZipArchive& a,
                                                                         const ZipEntry& e,
                                                                         std::uint64_t max_len) {
    if (e.uncompressed_size > max_len) {
        return tl::unexpected(BundleError::limit(fmt::format(
            "zip entry `{}` is {} bytes (max {})", e.name, e.uncompressed_size, max_len)));
    }
    if (e.data_offset > a.bytes.size() || a.bytes.size() - e.data_offset < e.compressed_size) {
        return tl::unexpected(corrupt(fmt::format("zip entry `{}` out of range", e.name)));
    }
    const auto src = a.bytes.subspan(e.data_offset, e.compressed_size);
    auto wrong_size = [&] {
        return tl::unexpected(corrupt(fmt::format("zip entry `{}` has wrong size", e.name)));
    };
    std::vector<std::uint8_t> out;
    if (e.method == 0) {
        if (e.compressed_size != e.uncompressed_size)
            return wrong_size();
        out.assign(src.begin(), src.end());
    } else if (e.method == 8) {
        // A declared size past what Deflate can expand to can never be produced: refuse it
        // before reserving anything.
        if (e.uncompressed_size > (std::uint64_t{e.compressed_size} + 1) * kMaxDeflateRatio) {
            return wrong_size();
        }
        try {
            out.resize(std::size_t{e.uncompressed_size} + 1);
        } catch (const std::bad_alloc&) {
            return tl::unexpected(BundleError::limit("not enough memory for zip entry"));
        }
        std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> dec(
            libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
        std::size_t produced = 0;
        const auto r = libdeflate_deflate_decompress(dec.get(), src.data(), src.size(), out.data(),
                                                     out.size(), &produced);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE)
            return wrong_size();
        if (r != LIBDEFLATE_SUCCESS) {
            return tl::unexpected(
                corrupt(fmt::format("zip entry `{}`: {}", e.name, "invalid deflate data")));
        }
        if (produced != e.uncompressed_size)
            return wrong_size();
        out.resize(produced);
    } else {
        return tl::unexpected(BundleError::unsupported(
            fmt::format("zip compression method {} for `{}`", e.method, e.name)));
    }
    if (zip_crc32(out) != e.crc) {
        return tl::unexpected(corrupt(fmt::format("zip entry `{}` failed its CRC check", e.name)));
    }
    return out;
}

bool sniff_bundle(std::span<const std::uint8_t> bytes) {
    auto sig = zip_read_u32(bytes, 0);
    if (!sig || *sig != kLocalSig)
        return false;
    static constexpr std::string_view kManifest = "manifest.json";
    if (bytes.size() >= 43) {
        auto len = zip_read_u16(bytes, 26);
        if (len && *len == kManifest.size() &&
            std::equal(kManifest.begin(), kManifest.end(), bytes.begin() + 30)) {
            return true;
        }
    }
    auto a = zip_read_directory(bytes);
    return a && a->index.contains(std::string(kManifest));
}

}  // namespace velmora::format
