// The convergence checks driven alone, with error sequences chosen here.
#include <gtest/gtest.h>

#include <ostream>

#include "solver/solver.h"

namespace {

class ConvergenceCheckTest : public ::testing::Test {
 protected:
  ConvergenceState state{0.0L, 0, 0, true, 100};

  // The first check, after a full round of counted evaluations.
  void FirstCheck(Real E2) {
    state.evaluationCount = 100;
    ASSERT_FALSE(ConvergenceCheck(E2, state));
  }
};

TEST_F(ConvergenceCheckTest, FirstCheckOnlyRecordsTheReference) {
  state.evaluationCount = 100;
  EXPECT_FALSE(ConvergenceCheck(3.5L, state));
  EXPECT_FALSE(state.firstCheck);
  EXPECT_EQ(state.reference, 3.5L);
  EXPECT_EQ(state.evaluationCount, 0);
  EXPECT_EQ(state.checkCount, 0);
}

TEST_F(ConvergenceCheckTest, FirstCheckGoesOnWhateverTheError) {
  // Even an error of 0, equal to the reference's start value.
  EXPECT_FALSE(ConvergenceCheck(0.0L, state));
  EXPECT_FALSE(ConvergenceCheck(1.0L, state)) << "the second check sees a loss, which goes on";
}

// A second check against the reference of the first.
struct SecondCheck {
  const char* name;
  Real reference, E2;
  bool ends;
  Real referenceAfter;
};
void PrintTo(const SecondCheck& c, std::ostream* os) { *os << c.name; }

class SecondCheckTest : public ConvergenceCheckTest, public ::testing::WithParamInterface<SecondCheck> {};

TEST_P(SecondCheckTest, EndsOnlyOnAGainBelowTheLeast) {
  const SecondCheck& c = GetParam();
  FirstCheck(c.reference);
  state.evaluationCount = 100;
  EXPECT_EQ(ConvergenceCheck(c.E2, state), c.ends);
  if (c.ends) return;  // the state of a finished search is not read again
  EXPECT_EQ(state.reference, c.referenceAfter);
  EXPECT_EQ(state.evaluationCount, 0);
  EXPECT_EQ(state.checkCount, 1);
}

// 2^-33 is just above 1e-10, 2^-34 just below; both are exact differences near 0.5.
constexpr Real kAbove = 0x1p-33L;
constexpr Real kBelow = 0x1p-34L;

INSTANTIATE_TEST_SUITE_P(
    Gains, SecondCheckTest,
    ::testing::Values(SecondCheck{"NoChangeEnds", 0.5L, 0.5L, true, 0.5L},
                      SecondCheck{"GainBelowTheLeastEnds", 0.5L, 0.5L - kBelow, true, 0.5L},
                      SecondCheck{"GainAboveTheLeastMovesTheReference", 0.5L, 0.5L - kAbove, false, 0.5L - kAbove},
                      SecondCheck{"GainOfExactlyTheLeastGoesOn", 1e-10L, 0.0L, false, 0.0L},
                      SecondCheck{"TinyLossGoesOnAndKeepsTheReference", 0.5L, 0.5L + kBelow, false, 0.5L},
                      SecondCheck{"LossGoesOnAndKeepsTheReference", 2.0L, 7.0L, false, 2.0L}),
    [](const ::testing::TestParamInfo<SecondCheck>& info) { return std::string(info.param.name); });

TEST_F(ConvergenceCheckTest, ReferenceHoldsTheLowestErrorOfEarlierChecks) {
  FirstCheck(5.0L);
  const Real errors[] = {4.0L, 6.0L, 4.5L, 3.0L, 3.5L};
  for (Real E2 : errors) ASSERT_FALSE(ConvergenceCheck(E2, state)) << static_cast<double>(E2);
  EXPECT_EQ(state.reference, 3.0L);
  EXPECT_EQ(state.checkCount, 5);
  EXPECT_TRUE(ConvergenceCheck(3.0L, state)) << "back at the reference: no gain";
}

// Counted evaluations with an error sequence that never settles: the 102nd check ends the search.
struct EndlessProgress {
  const char* name;
  std::int32_t evaluationsPerCheck;
  Real first, change;  // error of the j-th counted evaluation: first + j * change
};
void PrintTo(const EndlessProgress& c, std::ostream* os) { *os << c.name; }

class EndlessProgressTest : public ::testing::TestWithParam<EndlessProgress> {};

TEST_P(EndlessProgressTest, EndsAtTheHundredAndSecondCheck) {
  const EndlessProgress& c = GetParam();
  ConvergenceState state{0.0L, 0, 0, true, c.evaluationsPerCheck};
  SearchTally tally{0, 0, 0};
  const std::int32_t most = 200 * c.evaluationsPerCheck;
  std::int32_t j = 1;
  while (!CountWalkingEvaluation(c.first + static_cast<Real>(j) * c.change, state, tally)) {
    ASSERT_LT(j, most) << "the checks never ended the search";
    ++j;
  }
  EXPECT_EQ(j, 102 * c.evaluationsPerCheck);
  EXPECT_EQ(tally.countedEvaluations, 102 * c.evaluationsPerCheck);
  EXPECT_EQ(tally.checks, 102);
  EXPECT_EQ(state.checkCount, 100);
  EXPECT_EQ(state.evaluationCount, c.evaluationsPerCheck) << "the ending check resets nothing";
  EXPECT_EQ(tally.evaluations, 0) << "only the search counts its calls of FittingError";
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, EndlessProgressTest,
    ::testing::Values(
        // A fall of 1e-9 per check, always above the least gain.
        EndlessProgress{"SteadyGain", 100, 10.0L, -1e-11L},
        // Every check after the first sees a loss against the first.
        EndlessProgress{"SteadyLoss", 100, 10.0L, 1e-3L},
        EndlessProgress{"SteadyGainSevenPerCheck", 7, 10.0L, -1e-9L},
        EndlessProgress{"SteadyGainOnePerCheck", 1, 10.0L, -1e-9L}),
    [](const ::testing::TestParamInfo<EndlessProgress>& info) { return std::string(info.param.name); });

TEST(CountWalkingEvaluation, ChecksAtEveryRoundOfEvaluations) {
  ConvergenceState state{0.0L, 0, 0, true, 100};
  SearchTally tally{0, 0, 0};
  for (int j = 1; j <= 99; ++j) ASSERT_FALSE(CountWalkingEvaluation(1.0L, state, tally));
  EXPECT_EQ(tally.checks, 0);
  EXPECT_TRUE(state.firstCheck);
  EXPECT_FALSE(CountWalkingEvaluation(2.0L, state, tally)) << "the first check goes on";
  EXPECT_EQ(tally.checks, 1);
  EXPECT_EQ(state.reference, 2.0L) << "the error of the hundredth evaluation, not of an earlier one";
  for (int j = 1; j <= 99; ++j) ASSERT_FALSE(CountWalkingEvaluation(0.5L, state, tally));
  EXPECT_TRUE(CountWalkingEvaluation(2.0L, state, tally)) << "no gain at the second check";
  EXPECT_EQ(tally.checks, 2);
  EXPECT_EQ(tally.countedEvaluations, 200);
}

}  // namespace
