// The control points of the cubic readers draw through fit points, for
// curves of a thousand to a million fit points: the time of each, which
// grows with the number of points as their spans are found in one pass over
// the knots, and its time per point.
//
//   bench_spline_bench [ROUNDS]
//
// Prints a row per curve: its fit points, the best of ROUNDS (3) in seconds,
// and the nanoseconds per fit point.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shapes/pass.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::size_t counts[] = {1000, 10000, 100000, 200000, 500000, 1000000};
  std::printf("%12s %12s %12s\n", "fit points", "seconds", "ns / point");
  for (const std::size_t count : counts) {
    // A helix of uneven chords.
    std::vector<Point3> fit(count);
    for (std::size_t i = 0; i < count; ++i) {
      const Real t = static_cast<Real>(i) * 1e-3L;
      fit[i] = {std::cos(t) * (40 + std::sin(7 * t)), std::sin(t) * 40, t * (1 + (i % 3))};
    }
    double best = INFINITY;
    for (int round = 0; round < rounds; ++round) {
      std::vector<Point3> control;
      std::vector<Real> knots;
      const auto start = std::chrono::steady_clock::now();
      const bool made = ControlPointsOfFitPoints(fit, nullptr, nullptr, control, knots);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!made || control.size() != count + 2) {
        std::fprintf(stderr, "no curve through %zu fit points\n", count);
        return 1;
      }
      best = std::min(best, seconds);
    }
    std::printf("%12zu %12.4f %12.1f\n", count, best, best * 1e9 / static_cast<double>(count));
  }
  return 0;
}
