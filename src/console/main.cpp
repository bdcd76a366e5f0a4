// Clinaxis: the spatial configuration behind an oblique axonometry, and the
// drawings made with it.
#include "console/run.h"

int main(int argc, char** argv) {
  static RunState run;  // all zero at start; lives until the program ends
  SetUpFloatingPoint();
  if (argc > 1) {  // --shapes, --help, --version, or a refusal
    const int status = AnswerArguments(argc, argv, run);
    if (status != kRunGoesOn) return status;
  }
  Run(run);
  return 0;
}
