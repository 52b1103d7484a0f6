// The band-by-band PNG writer: one zlib stream over all bands, each band's rows filtered
// against the last row of the band before, Adler-32 combined across bands.
#include <zlib.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "png/png_format.hpp"
#include "velmora/codecs/png_stream.hpp"

namespace velmora::codecs {

struct PngBandWriter::State {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> previous_row;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rows = 0;
    std::uint32_t adler = 1;
    std::size_t row_bytes = 0;
    std::size_t bpp = 0;
    bool sixteen = false;
    int compression = 2;
};

PngBandWriter::PngBandWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
PngBandWriter::PngBandWriter(PngBandWriter&&) noexcept = default;
PngBandWriter& PngBandWriter::operator=(PngBandWriter&&) noexcept = default;
PngBandWriter::~PngBandWriter() = default;

std::uint32_t PngBandWriter::rows_written() const {
    return state_->rows;
}

CodecResult<PngBandWriter> PngBandWriter::begin(const CodecImage& probe, std::uint32_t height,
                                                CodecSampleType type, CodecLayout layout,
                                                const EncodeOptions& options) {
    if (probe.width == 0 || height == 0) {
        return tl::unexpected(CodecError::invalid_image("cannot encode an empty image"));
    }
    if (static_cast<int>(layout) > 3) {
        return tl::unexpected(CodecError::encode_failed(
            CodecFormat::Png, fmt::format("unsupported layout {}", layout_name(layout))));
    }
    if (type != CodecSampleType::U8 && type != CodecSampleType::U16) {
        return tl::unexpected(CodecError::encode_failed(
            CodecFormat::Png, fmt::format("unsupported sample {}", sample_type_name(type))));
    }
    auto st = std::make_unique<State>();
    st->width = probe.width;
    st->height = height;
    st->sixteen = type == CodecSampleType::U16;
    st->bpp = static_cast<std::size_t>(channels(layout)) * sample_bytes(type);
    st->row_bytes = st->bpp * probe.width;
    st->compression = std::min<int>(options.png_compression, 3);
    png::write_header_chunks(st->out, probe, type, layout, height, options);
    return PngBandWriter(std::move(st));
}

CodecResult<void> PngBandWriter::write_rows(std::span<const std::uint8_t> rows) {
    State& st = *state_;
    if (rows.size() % st.row_bytes != 0 || rows.size() / st.row_bytes > st.height - st.rows) {
        return tl::unexpected(CodecError::invalid_image("buffer size mismatch"));
    }
    std::vector<std::uint8_t> swapped;
    if (st.sixteen) {
        swapped.resize(rows.size());
        for (std::size_t i = 0; i + 1 < rows.size(); i += 2) {
            swapped[i] = rows[i + 1];
            swapped[i + 1] = rows[i];
        }
        rows = swapped;
    }
    const std::size_t n = rows.size() / st.row_bytes;
    const bool last = st.rows + n == st.height;
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 32u));
    const std::size_t per_piece = std::max<std::size_t>(1, png::kPieceBytes / (st.row_bytes + 1));
    auto pieces = png::deflate_png_parallel(rows, st.previous_row, st.row_bytes, st.bpp, per_piece,
                                            3 * st.compression, last, threads);
    if (!pieces) {
        return tl::unexpected(CodecError::encode_failed(CodecFormat::Png, "deflate failed"));
    }
    static constexpr std::uint8_t kZlibHeader2[4] = {0x01, 0x01, 0x9C, 0xDA};
    std::vector<std::uint8_t> data;
    if (st.rows == 0) {
        data = {0x78, kZlibHeader2[st.compression]};
    }
    for (const auto& p : *pieces) {
        data.insert(data.end(), p.compressed.begin(), p.compressed.end());
        st.adler = static_cast<std::uint32_t>(
            adler32_combine(st.adler, p.adler, static_cast<z_off_t>(p.filtered_length)));
    }
    if (last) {
        for (int s = 24; s >= 0; s -= 8) {
            data.push_back(static_cast<std::uint8_t>(st.adler >> s));
        }
    }
    if (!data.empty()) {
        png::write_chunk(st.out, "IDAT", data);
    }
    st.previous_row.assign(rows.end() - static_cast<std::ptrdiff_t>(st.row_bytes), rows.end());
    st.rows += static_cast<std::uint32_t>(n);
    return {};
}

CodecResult<std::vector<std::uint8_t>> PngBandWriter::finish() {
    State& st = *state_;
    if (st.rows != st.height) {
        return tl::unexpected(CodecError::invalid_image(
            fmt::format("{} of the image's {} rows were written", st.rows, st.height)));
    }
    png::write_chunk(st.out, "IEND", {});
    return std::move(st.out);
}

}  // namespace velmora::codecs
