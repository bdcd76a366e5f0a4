// The whole fit of a picture: SetUpModel and CoordinateSearch, as a run makes it.
#include <benchmark/benchmark.h>

#include "solver/solver.h"

namespace {

struct Picture {
  const char* name;
  Real angleZY, angleZX;  // degrees
  Real LX, LY, LZ;
  Real approximate[5];  // degrees, 1..4
};

const Picture kPictures[] = {
    {"Isometric", 120, 120, 1, 1, 1, {0, 45, 45, 45, 45}},
    {"Dimetric", 131.4L, 97.2L, 0.5L, 1, 1, {0, 45, 45, 45, 45}},
    {"Trimetric", 110, 135, 0.9L, 0.8L, 0.7L, {0, 45, 45, 45, 45}},
    {"CabinetOblique", 135, 90, 1, 1, 0.5L, {0, 45, 45, 45, 45}},
    {"ApproximateAnglesGiven", 130, 100, 1, 1, 0.5L, {0, 40, 50, 30, 60}},
};

void FitPicture(benchmark::State& state, const Picture& c) {
  static ProjectionModel model{};
  static ProjectionModel last{};
  SearchTally tally{};
  for (auto _ : state) {
    SetUpModel(c.angleZY * kDegreesToRadians, c.angleZX * kDegreesToRadians, c.LX, c.LY, c.LZ, c.approximate,
               model);
    CoordinateSearch(100, model, tally);
    benchmark::DoNotOptimize(model.parameters.value[5]);
  }
  // The final error, recomputed on a copy so that the search's own records stay as it left them.
  last = model;
  state.counters["fitting_error_calls"] = tally.evaluations;
  state.counters["counted_evaluations"] = tally.countedEvaluations;
  state.counters["checks"] = tally.checks;
  state.counters["final_error_percent"] = static_cast<double>(FittingError(last));
}

const bool kRegistered = [] {
  for (const Picture& c : kPictures) {
    benchmark::RegisterBenchmark((std::string("CoordinateSearch/") + c.name).c_str(), FitPicture, c)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
