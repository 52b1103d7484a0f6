// Small planes for the effects tests: drawn from text art or filled rectangles, and a run of a
// callable inside a one-thread arena to compare against the full pool.
#pragma once

#include <string_view>
#include <vector>

#include <tbb/task_arena.h>

#include "velmora/compose/effects_planes.hpp"

namespace velmora::compose::test {

/// Rows of equal length: '#' is 1, '.' is 0, a digit d is d / 10.
inline EffectMask plane_from_art(std::initializer_list<std::string_view> rows) {
    EffectMask p;
    p.height = rows.size();
    p.width = rows.begin()->size();
    for (std::string_view r : rows)
        for (char ch : r)
            p.data.push_back(ch == '#' ? 1.0f : ch == '.' ? 0.0f : float(ch - '0') / 10.0f);
    return p;
}

/// A w x h plane holding `value` in [x0, x1) x [y0, y1) and 0 elsewhere.
inline EffectMask plane_with_rect(std::size_t w, std::size_t h, std::size_t x0, std::size_t y0,
                                  std::size_t x1, std::size_t y1, float value = 1.0f) {
    EffectMask p = EffectMask::filled(w, h, 0.0f);
    for (std::size_t y = y0; y < y1; ++y)
        for (std::size_t x = x0; x < x1; ++x)
            p.data[y * w + x] = value;
    return p;
}

template <class F>
auto on_one_thread(F&& f) {
    tbb::task_arena arena(1);
    return arena.execute(f);
}

}  // namespace velmora::compose::test
