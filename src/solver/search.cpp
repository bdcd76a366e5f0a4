// The coordinate search: one line search per parameter in turn, ended only by
// the convergence checks.
#include <utility>

#include "solver/solver.h"

namespace {

// The 1e-10 is an absolute amount of the fitting error, which is in percent.
constexpr Real kLeastGain = 1e-10L;
constexpr std::int32_t kMostChecksGoingOn = 100;

Real Evaluate(ProjectionModel& model, SearchTally& tally) {
  tally.evaluations = tally.evaluations + 1;
  return FittingError(model);
}

}  // namespace

bool ConvergenceCheck(Real E2, ConvergenceState& state) {
  if (state.firstCheck) {
    state.firstCheck = false;
    state.reference = E2;
    state.evaluationCount = 0;
    return false;
  }
  const Real delta = state.reference - E2;
  if (0.0L <= delta && delta < kLeastGain) return true;
  if (state.checkCount >= kMostChecksGoingOn) return true;
  // A worse error leaves the reference where it is.
  if (E2 < state.reference) state.reference = E2;
  state.evaluationCount = 0;
  state.checkCount = state.checkCount + 1;
  return false;
}

bool CountWalkingEvaluation(Real E2, ConvergenceState& state, SearchTally& tally) {
  tally.countedEvaluations = tally.countedEvaluations + 1;
  state.evaluationCount = state.evaluationCount + 1;
  if (state.evaluationCount != state.evaluationsPerCheck) return false;
  tally.checks = tally.checks + 1;
  return ConvergenceCheck(E2, state);
}

void CoordinateSearch(std::int32_t evaluationsPerCheck, ProjectionModel& model, SearchTally& tally) {
  Real* p = model.parameters.value;
  const std::int32_t n = model.parameters.count;
  tally = SearchTally{0, 0, 0};

  // Each step keeps the sign of its parameter's start; a parameter starting at 0 never moves.
  Real step[21];
  for (std::int32_t i = 1; i <= n; ++i) step[i] = p[i] / 100.0L;

  ConvergenceState state{0.0L, 0, 0, true, evaluationsPerCheck};
  std::int32_t i = 1;
  while (true) {
    // A pass: probe along the stored step, turn round when the probe does not help.
    Real E0 = Evaluate(model, tally);
    Real k = 0.0L;
    Real h = step[i];
    p[i] = p[i] + h;
    Real E1 = Evaluate(model, tally);
    if (!(E1 < E0)) {
      h = -h;
      p[i] = p[i] + h;
      std::swap(E0, E1);
    }

    // The walk: every trial is compared with the same E1.
    Real E2;
    bool enlarged = false;
    while (true) {
      k = k + 1.0L;
      p[i] = p[i] + h;
      E2 = Evaluate(model, tally);
      if (CountWalkingEvaluation(E2, state, tally)) return;
      if (E2 > E1) break;
      if (k >= 10.0L) {
        step[i] = step[i] * 10.0L;
        enlarged = true;
        break;
      }
    }
    if (enlarged) continue;  // a new pass for the same parameter, from where the walk stands

    // Back towards the vertex of the parabola through the three stored errors.
    const Real r = (E0 - E1) / (E2 - E1) + 1.0L;
    const Real c = 1.0L / r + 0.5L;
    p[i] = p[i] - h * c;
    step[i] = step[i] * k / 5.0L;

    i = (i == n) ? 1 : i + 1;
  }
}
