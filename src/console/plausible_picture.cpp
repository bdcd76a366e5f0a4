// Whether an axonometry can make the picture described, told before the search.
//
// The five numbers describe three segments from O', the images of the unit
// vectors: Z' of length LZ straight up, Y' of length LY at the angle ZY
// anticlockwise from Z', X' of length LX at ZX clockwise, and the rest of the
// turn, XY = 360 - ZY - ZX, between X' and Y'. An oblique axonometry carries
// the unit triad onto the projection plane by a linear map of rank 2 and a
// scale; by Pohlke's theorem every three segments from one point that are not
// all on one line are such an image, and the search compares lengths only, so
// a mirror image counts as the picture itself. So an axonometry makes the
// picture described exactly when
// - every length is one: LX, LY, LZ >= 0 and finite (the figure the search
//   fits puts the end of a negative one on the other side of O');
// - the angles are the three sectors around O': ZY >= 0, ZX >= 0 and XY >= 0,
//   that is ZY + ZX at most a turn (beyond it X' and Y' cross over, and the
//   figure fitted is another one);
// - the three segments are not all on one line (a segment of length 0 lies on
//   every line), by the solver's own test of a degenerate picture.
// An angle of 180 or more is no flaw: the three segments then lie in one half
// plane, which an oblique projection makes like any other picture (ZY = ZX =
// 30 with XY = 300, or ZY = 200 with ZX = 100).
// Besides, the search measures each of the six distances between O', X', Y'
// and Z' in percent of itself, so it cannot fit a picture in which one of them
// is 0, though an axonometry can make it: a length 0 (an axis along the
// projection direction) stops it at its first step, and two ends at one point
// (X - Y along the projection direction) leave it astray.
#include <cmath>
#include <string>
#include <vector>

#include "console/run.h"

namespace {

// Below this many radians a sum of the entered angles beyond the full turn is
// the rounding of the degrees: far below the 0.001 degree the report shows.
constexpr Real kAngleRounding = 1e-12L;

struct Axis {
  const char* name;  // as the dialogue names it
  Real length;
};

// The end of an axis in the figure, its length divided by the longest.
struct End {
  Real x, y;
};

}  // namespace

std::vector<std::string> PictureWarnings(Real angleZY, Real angleZX, Real LX, Real LY, Real LZ) {
  std::vector<std::string> lines;
  const Axis axes[3] = {{"X", LX}, {"Y", LY}, {"Z", LZ}};
  bool finite = true;
  for (const Axis& axis : axes) {
    const std::string subject = std::string("la lunghezza proiettata del versore ") + axis.name;
    if (!std::isfinite(axis.length)) {
      finite = false;
      lines.push_back("Attenzione: " + subject + " non e' un numero finito: nessuna assonometria la da'.");
    } else if (axis.length < 0.0L) {
      lines.push_back("Attenzione: " + subject + " e' negativa: nessuna assonometria la da', e la ricerca mette " +
                      axis.name + "' dalla parte opposta dell'origine.");
    } else if (axis.length == 0.0L) {
      lines.push_back("Attenzione: " + subject +
                      " e' 0: la ricerca misura gli errori in percento delle lunghezze, e si arresta.");
    }
  }
  const struct {
    const char* name;
    Real value;
  } angles[2] = {{"Z e Y", angleZY}, {"Z e X", angleZX}};
  for (const auto& angle : angles) {
    const std::string subject = std::string("l'angolo tra gli assi ") + angle.name + " proiettati";
    if (!std::isfinite(angle.value)) {
      finite = false;
      lines.push_back("Attenzione: " + subject + " non e' un numero finito: nessuna assonometria lo da'.");
    } else if (angle.value < 0.0L) {
      lines.push_back("Attenzione: " + subject + " e' negativo: nessuna assonometria lo da', e la ricerca lo "
                      "misura nel verso opposto.");
    }
  }
  if (!finite) return lines;

  // Halves, so that no sum of two huge angles leaves the range of Real.
  if (angleZY / 2.0L + angleZX / 2.0L > kPi + kAngleRounding / 2.0L) {
    lines.push_back("Attenzione: gli angoli ZY e ZX sommano a piu' di un giro: l'angolo tra gli assi X e Y "
                    "proiettati risulta negativo, e nessuna assonometria lo da'.");
  }

  // The figure as the search sets it up, every length divided by the longest,
  // so that no square of a huge length leaves the range of Real.
  const Real longest = std::fmax(std::fabs(LX), std::fmax(std::fabs(LY), std::fabs(LZ)));
  const Real unit = longest > 0.0L ? longest : 1.0L;
  const End ends[3] = {{LX / unit * std::sin(angleZX), LX / unit * std::cos(angleZX)},
                       {-(LY / unit) * std::sin(angleZY), LY / unit * std::cos(angleZY)},
                       {0.0L, LZ / unit}};
  const TargetFigure figure{ends[0].x, ends[0].y, ends[1].x, ends[1].y, ends[2].x, ends[2].y};
  if (IsDegeneratePicture(figure)) {
    lines.push_back("Attenzione: i tre assi proiettati stanno su una retta: nessuna assonometria da' questa figura.");
  }
  // Two ends nearer than the solver's thin picture count as one point: the
  // casting from the far centre would show in their distance.
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (axes[i].length == 0.0L || axes[j].length == 0.0L) continue;  // told as a length 0
      if (std::hypot(ends[i].x - ends[j].x, ends[i].y - ends[j].y) < kThinPicture) {
        lines.push_back(std::string("Attenzione: gli estremi degli assi ") + axes[i].name + " e " + axes[j].name +
                        " proiettati coincidono: la ricerca misura gli errori in percento delle distanze tra gli "
                        "estremi, e questa e' 0.");
      }
    }
  }
  return lines;
}
