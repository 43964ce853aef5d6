// Figures of a series of measurements for the rear benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Keeps every value in order of arrival. Each figure works on a copy or a scan, so v stays
// unchanged, and every figure of an empty series is NaN.
struct Stats
{
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double median() const
    {
        if (v.empty())
            return NAN;
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        // For an even count this is the upper middle: {1, 2, 3, 4} gives 3.
        return s[s.size() / 2];
    }
    double max() const { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }
    // The q-quantile (0..1) of the absolute values.
    double percentileAbs(double q) const
    {
        if (v.empty())
            return NAN;
        std::vector<double> s;
        for (double x : v)
            s.push_back(std::fabs(x));
        std::sort(s.begin(), s.end());
        // Rank floor(q * n). With 20 values, q 0.95 gives index 19, the largest value.
        return s[std::min(s.size() - 1, size_t(q * double(s.size())))];
    }
    double maxAbs() const
    {
        double m = 0;
        for (double x : v)
            m = std::max(m, std::fabs(x));
        return v.empty() ? NAN : m;
    }
    double mean() const
    {
        double s = 0;
        for (double x : v)
            s += x;
        return v.empty() ? NAN : s / double(v.size());
    }
};
