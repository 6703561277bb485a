/*
 * Sorts its own copy of the sample, leaving the caller's order alone, and picks values by rank; an
 * empty sample throws.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace bench {

double median(std::vector<double> sample) {
    if (sample.empty()) throw std::invalid_argument("median of an empty sample");
    std::sort(sample.begin(), sample.end());
    const std::size_t n = sample.size();
    return n % 2 ? sample[n / 2] : (sample[n / 2 - 1] + sample[n / 2]) / 2;
}

double percentile(std::vector<double> sample, double p) {
    if (sample.empty()) throw std::invalid_argument("percentile of an empty sample");
    // Written as a negation so that a NaN is refused too.
    if (!(p > 0 && p <= 100)) throw std::invalid_argument("percentile outside (0, 100]");
    std::sort(sample.begin(), sample.end());
    // For 200 values and p = 99 the rank is 198, which is index 197.
    const double rank = std::ceil(p / 100 * static_cast<double>(sample.size()));
    const std::size_t index = static_cast<std::size_t>(std::max(1.0, rank)) - 1;
    return sample[std::min(index, sample.size() - 1)];
}

}  // namespace bench
