#include "scene.hpp"

namespace velmora::bench {
namespace {

// SplitMix64: the same numbers on every platform.
struct Random {
    std::uint64_t state;
    double next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) / 9007199254740992.0;
    }
    double range(double lo, double hi) { return lo + (hi - lo) * next(); }
};

doc::Subpath circle(double cx, double cy, double r) {
    const double k = 0.5522847498307935 * r;
    doc::Subpath s;
    s.closed = true;
    s.knots = {{{cx, cy - r}, {cx - k, cy - r}, {cx + k, cy - r}, true},
               {{cx + r, cy}, {cx + r, cy - k}, {cx + r, cy + k}, true},
               {{cx, cy + r}, {cx + k, cy + r}, {cx - k, cy + r}, true},
               {{cx - r, cy}, {cx - r, cy + k}, {cx - r, cy - k}, true}};
    return s;
}

}  // namespace

std::vector<doc::Path> random_scene(std::uint64_t seed) {
    Random rnd{seed};
    std::vector<doc::Path> scene;
    for (int i = 0; i < 1000; ++i) {
        doc::Path p;
        p.subpaths.push_back(
            circle(rnd.range(0, kCanvas), rnd.range(0, kCanvas), rnd.range(2, 200)));
        scene.push_back(std::move(p));
    }
    for (int i = 0; i < 100; ++i) {
        const double ox = rnd.range(-100, kCanvas - 500), oy = rnd.range(-100, kCanvas - 500);
        doc::Subpath s;
        s.closed = true;
        for (int k = 0; k < 8; ++k) {
            const Point a{ox + rnd.range(0, 600), oy + rnd.range(0, 600)};
            const Point h{rnd.range(-150, 150), rnd.range(-150, 150)};
            s.knots.push_back({a, {a.x - h.x, a.y - h.y}, {a.x + h.x, a.y + h.y}, false});
        }
        doc::Path p;
        p.subpaths.push_back(std::move(s));
        scene.push_back(std::move(p));
    }
    return scene;
}

}  // namespace velmora::bench
