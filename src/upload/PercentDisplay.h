// The upload's percentage in four image controls: hundreds (1033), tens
// (1032), units (1031) and the percent sign (1034). Leading zeros are blank:
// 37 % shows blank, "3", "7", "%"; 5 % blank, blank, "5", "%".
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace upload {

inline constexpr int kDigitBitmaps[10] = {183, 185, 187, 186, 188, 189, 190, 191, 192, 193};
inline constexpr int kPercentSignBitmap = 195;
inline constexpr int kBlankBitmap = 203;
// Controls in the order hundreds, tens, units, sign.
inline constexpr std::array<int, 4> kPercentControls = {1033, 1032, 1031, 1034};

// Bitmaps for hundreds, tens, units and sign at `percent` (clamped to 0..100).
std::array<int, 4> PercentBitmaps(int percent);

// Remembers what each control last showed, so a tick redraws only what changed.
class PercentDisplay
{
public:
    using Change = std::pair<int, int>; // control, bitmap

    // The controls whose image changes for `percent`. After forget() every
    // control counts as changed.
    std::vector<Change> update(int percent);
    // All four controls blank (those not blank already).
    std::vector<Change> blank();
    // "Last shown" matches nothing, so the next update draws every control.
    void forget() { m_shown = {-1, -1, -1, -1}; }

private:
    std::vector<Change> show(const std::array<int, 4> &bitmaps);
    std::array<int, 4> m_shown = {-1, -1, -1, -1};
};

} // namespace upload
