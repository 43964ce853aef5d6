/*
 * Moves an index through a fixed table of speed factors, clamped at both ends, and formats the
 * current factor as the readout.
 */
#include "ui/PlaybackSpeed.h"

#include <cstdio>
#include <iterator>

namespace trivex {

namespace {
// Index 2 must stay 1x, since kNormalStep names that index.
constexpr double kSteps[] = {0.25, 0.5, 1, 2, 4, 8, 16};
constexpr int kLastStep = static_cast<int>(std::size(kSteps)) - 1;
} // namespace

bool PlaybackSpeed::Slower()
{
    if (m_step == 0)
        return false;
    --m_step;
    return true;
}

bool PlaybackSpeed::Faster()
{
    if (m_step == kLastStep)
        return false;
    ++m_step;
    return true;
}

bool PlaybackSpeed::Reset()
{
    const bool changed = !Normal();
    m_step = kNormalStep;
    return changed;
}

double PlaybackSpeed::Factor() const
{
    return kSteps[m_step];
}

std::string PlaybackSpeed::Readout() const
{
    if (Normal())
        return {};
    char text[16];
    // %g drops trailing zeros, so 0.25 prints "0.25x" and 16 prints "16x".
    std::snprintf(text, sizeof text, "%gx", Factor());
    return text;
}

} // namespace trivex
