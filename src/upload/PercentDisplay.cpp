/*
 * Turns a percentage into four bitmap ids (hundreds, tens, units, sign) and returns only the
 * control/bitmap pairs that differ from what each control last showed. Both update and blank go
 * through show, which records each new id in m_shown.
 */
#include "upload/PercentDisplay.h"

namespace upload {

std::array<int, 4> PercentBitmaps(int percent)
{
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    // For 37 this gives 0, 3, 7; for 100 it gives 1, 0, 0.
    const int hundreds = percent / 100, tens = percent / 10 % 10, units = percent % 10;
    // Tens is blank only when hundreds is also zero, so 100 keeps its middle "0".
    return {hundreds ? kDigitBitmaps[hundreds] : kBlankBitmap,
            (hundreds || tens) ? kDigitBitmaps[tens] : kBlankBitmap, kDigitBitmaps[units], kPercentSignBitmap};
}

std::vector<PercentDisplay::Change> PercentDisplay::show(const std::array<int, 4> &bitmaps)
{
    std::vector<Change> changes;
    for (std::size_t i = 0; i < bitmaps.size(); ++i)
        if (m_shown[i] != bitmaps[i]) {
            // Recorded before returning, so the next call compares against this image.
            m_shown[i] = bitmaps[i];
            changes.emplace_back(kPercentControls[i], bitmaps[i]);
        }
    return changes;
}

std::vector<PercentDisplay::Change> PercentDisplay::update(int percent)
{
    return show(PercentBitmaps(percent));
}

std::vector<PercentDisplay::Change> PercentDisplay::blank()
{
    return show({kBlankBitmap, kBlankBitmap, kBlankBitmap, kBlankBitmap});
}

} // namespace upload
