// Writing the ZIP subset: stored entries, central directory and end record.
#include "velmora/format/zip.hpp"

#include "zip/zip_format.hpp"

#include <libdeflate.h>

#include <new>
#include <stdexcept>

namespace velmora::format {

using namespace zip;

namespace {

bool try_reserve(std::vector<std::uint8_t>& v, std::uint64_t extra) {
    try {
        const std::uint64_t need = v.size() + extra;
        if (need <= v.capacity())
            return true;
        v.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(2 * v.capacity(), need)));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

}  // namespace

std::uint32_t zip_crc32(std::span<const std::uint8_t> data, std::uint32_t crc) {
    return libdeflate_crc32(crc, data.data(), data.size());
}

tl::expected<void, BundleError> zip_write_entry(ZipWriter& w, std::string_view name,
                                                std::span<const std::uint8_t> data) {
    if (w.count == kMaxEntries) {
        return tl::unexpected(
            BundleError::unsupported("more than 65535 zip entries (ZIP64 not supported)"));
    }
    if (data.size() >= k4GiB)
        return tl::unexpected(BundleError::unsupported("zip entry over 4 GiB"));
    if (w.local.size() >= k4GiB)
        return tl::unexpected(BundleError::unsupported("zip over 4 GiB"));
    if (name.size() > 65535) {
        return tl::unexpected(
            BundleError::unsupported("zip entry path exceeds the 65535-byte format limit"));
    }
    if (!try_reserve(w.local, name.size() + data.size() + kLocalHeader)) {
        return tl::unexpected(BundleError::limit("not enough memory for zip entry"));
    }
    if (!try_reserve(w.central, name.size() + kCentralHeader)) {
        return tl::unexpected(BundleError::limit("not enough memory for zip directory"));
    }
    const std::uint32_t crc = zip_crc32(data);
    const auto offset = static_cast<std::uint32_t>(w.local.size());
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto name_len = static_cast<std::uint16_t>(name.size());

    auto& l = w.local;
    put_u32(l, kLocalSig);
    put_u16(l, kVersion);
    put_u16(l, kFlagUtf8);
    put_u16(l, 0);  // stored
    put_u16(l, 0);  // time
    put_u16(l, kDate1980);
    put_u32(l, crc);
    put_u32(l, size);
    put_u32(l, size);
    put_u16(l, name_len);
    put_u16(l, 0);  // extra
    l.insert(l.end(), name.begin(), name.end());
    l.insert(l.end(), data.begin(), data.end());

    auto& c = w.central;
    put_u32(c, kCentralSig);
    put_u16(c, kVersion);  // made by
    put_u16(c, kVersion);  // needed
    put_u16(c, kFlagUtf8);
    put_u16(c, 0);
    put_u16(c, 0);
    put_u16(c, kDate1980);
    put_u32(c, crc);
    put_u32(c, size);
    put_u32(c, size);
    put_u16(c, name_len);
    put_u16(c, 0);  // extra
    put_u16(c, 0);  // comment
    put_u16(c, 0);  // disk
    put_u16(c, 0);  // internal attributes
    put_u32(c, 0);  // external attributes
    put_u32(c, offset);
    c.insert(c.end(), name.begin(), name.end());
    ++w.count;
    return {};
}

tl::expected<std::vector<std::uint8_t>, BundleError> zip_write_directory(ZipWriter&& w) {
    ZipWriter local = std::move(w);
    if (local.local.size() >= k4GiB)
        return tl::unexpected(BundleError::unsupported("zip over 4 GiB"));
    if (local.central.size() >= k4GiB) {
        return tl::unexpected(BundleError::unsupported("zip directory over 4 GiB"));
    }
    std::vector<std::uint8_t> out = std::move(local.local);
    if (!try_reserve(out, local.central.size() + kEndRecord)) {
        return tl::unexpected(BundleError::limit("not enough memory to finish zip"));
    }
    const auto dir_offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), local.central.begin(), local.central.end());
    put_u32(out, kEndSig);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, local.count);
    put_u16(out, local.count);
    put_u32(out, static_cast<std::uint32_t>(local.central.size()));
    put_u32(out, dir_offset);
    put_u16(out, 0);
    return out;
}

}  // namespace velmora::format
