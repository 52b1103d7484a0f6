// SipHash-1-3 with both keys zero, fed incrementally: the digest of cache keys built from many
// small fields without assembling them in one buffer first.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <span>

namespace velmora::compose::detail {

class SipHasher13 {
public:
    void write(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        length_ += n;
        while (n > 0) {
            const std::size_t take = std::min<std::size_t>(8 - fill_, n);
            std::memcpy(buffer_ + fill_, p, take);
            fill_ += take;
            p += take;
            n -= take;
            if (fill_ == 8) {
                std::uint64_t m = 0;
                for (int i = 7; i >= 0; --i)
                    m = (m << 8) | buffer_[i];
                compress(m);
                fill_ = 0;
            }
        }
    }
    void u8(std::uint8_t v) { write(&v, 1); }
    void u32(std::uint32_t v) { put_le(v, 4); }
    void i32(std::int32_t v) { put_le(static_cast<std::uint32_t>(v), 4); }
    void u64(std::uint64_t v) { put_le(v, 8); }
    void f32(float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, 4);
        u32(b);
    }
    void f64(double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, 8);
        u64(b);
    }

    std::uint64_t finish() const {
        SipHasher13 s = *this;
        std::uint64_t last = std::uint64_t(length_ & 0xff) << 56;
        for (std::size_t i = 0; i < s.fill_; ++i)
            last |= std::uint64_t(s.buffer_[i]) << (8 * i);
        s.compress(last);
        s.v2_ ^= 0xff;
        for (int i = 0; i < 3; ++i)
            s.round();
        return s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_;
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    void put_le(std::uint64_t v, int n) {
        std::uint8_t b[8];
        for (int i = 0; i < n; ++i)
            b[i] = std::uint8_t(v >> (8 * i));
        write(b, std::size_t(n));
    }
    void round() {
        v0_ += v1_;
        v1_ = rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = rotl(v0_, 32);
        v2_ += v3_;
        v3_ = rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = rotl(v2_, 32);
    }
    void compress(std::uint64_t m) {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }
    std::uint64_t v0_ = 0x736f6d6570736575ULL;
    std::uint64_t v1_ = 0x646f72616e646f6dULL;
    std::uint64_t v2_ = 0x6c7967656e657261ULL;
    std::uint64_t v3_ = 0x7465646279746573ULL;
    std::uint8_t buffer_[8] = {};
    std::size_t fill_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace velmora::compose::detail
