#pragma once

// Floor and rounding of the small values the chooser computes (clock ticks, screen rows), done
// without the maths library, which the chooser would otherwise load for three functions.
namespace tv::host {

// The largest whole number not above `x` (|x| well below 2^63).
inline double wholeBelow(double x) {
  const auto truncated = static_cast<double>(static_cast<long long>(x));
  return truncated > x ? truncated - 1.0 : truncated;
}

// `x` rounded to the nearest whole number, halves to the even one, as the default rounding mode
// does.
inline double nearestEven(double x) {
  const double below = wholeBelow(x);
  const double fraction = x - below;
  if (fraction > 0.5) return below + 1.0;
  if (fraction < 0.5) return below;
  return static_cast<long long>(below) % 2 == 0 ? below : below + 1.0;
}

}  // namespace tv::host
