// Order statistics of a sample.
#pragma once

#include <vector>

namespace bench {

// The middle value; the mean of the two middle values of an even sample.
double median(std::vector<double> sample);
// The nearest-rank percentile: the smallest value with at least p % of
// the sample at or below it (p in (0, 100]).
double percentile(std::vector<double> sample, double p);

}  // namespace bench
