// Clinaxis: the spatial configuration behind an oblique axonometry, and the
// drawings made with it.
#include "console/run.h"

int main() {
  static RunState run;  // all zero at start; lives until the program ends
  SetUpFloatingPoint();
  Run(run);
  return 0;
}
