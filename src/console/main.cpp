// Clinaxis: the spatial configuration behind an oblique axonometry, and the
// drawings made with it.
#include "console/run.h"

int main(int argc, char** argv) {
  static RunState run;  // all zero at start; lives until the program ends
  SetUpFloatingPoint();
  // The usage, the version, a refusal, or what the run is given in the place of answers.
  const int status = AnswerArguments(argc, argv, run);
  if (status != kRunGoesOn) return status;
  Run(run);
  return 0;
}
