// Lookup tables of the tone adjustments: drawn (pencil) curves, a channel curve folded through the
// master, the four tables of a Levels or Curves adjustment at a document depth, and the test that
// lets float renders leave untouched channels alone. Tables hold 4096 entries, entry i at i / 4095.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/color/tone_table.hpp"
#include "velmora/doc/adjustment.hpp"

namespace velmora::compose {

/// The ramp i / 4095 over 4096 entries.
std::vector<float> identity_tone_table();

/// Straight segments through the finite points (sorted by input, inputs within 1e-6 of the last
/// kept dropped); flat beyond the ends, so one point gives a constant table; no finite point gives
/// the identity. Values clamped to 0..1.
std::vector<float> curve_lut_linear(std::span<const doc::CurvePoint> points);

/// The natural spline through the finite points (non-finite points are left out); fewer than two
/// points give the identity.
std::vector<float> curve_lut_spline(std::span<const doc::CurvePoint> points);

/// The channel's curve (pencil: straight segments, else spline), then `master` read with linear
/// interpolation at each entry.
std::vector<float> compose_channel_lut(bool pencil, std::span<const float> master,
                                       std::span<const doc::CurvePoint> points);

/// The four tables of a Levels or Curves adjustment (channels 1 to 3 of its space, then black),
/// with Levels quantised to `steps` levels when `quantise`. Lab space ignores the master; the
/// fourth table is black then master in Cmyk space, the master alone otherwise. Other kinds give
/// four identity tables.
color::ToneTables adjustment_lut_set(const doc::Adjustment& adj, bool quantise, float steps);

/// The tables at a document depth: Levels in Rgb space at F32 use the unquantised float levels
/// (fourth table the identity); otherwise `adjustment_lut_set` quantised to 255 steps for U8,
/// 32768 for U16 and unquantised for F32.
color::ToneTables build_adjustment_lut(const doc::Adjustment& adj, SampleFormat depth);

/// Per-channel identity flags (red, green, blue). Only Curves in Rgb space at F32 can set any:
/// with a neutral master (at most one point, or exactly (0, 0) and (1, 1)) each channel whose
/// curve is neutral in the same sense is flagged.
std::array<bool, 3> adjustment_identity_flags(const doc::Adjustment& adj, SampleFormat depth);

/// The same flags packed one byte each: red lowest (0x010101 = all identity).
std::uint32_t pack_identity_flags(const std::array<bool, 3>& flags);

}  // namespace velmora::compose
