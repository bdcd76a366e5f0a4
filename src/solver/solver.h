// Axonometry solver: the projection model, its fitting error and the
// coordinate search that minimises it.
//
// Conventions
// - Every number is Real; every count and index is a 32-bit signed integer.
// - Arrays are 1-based with a fixed capacity (element 0 is unused); nothing is
//   allocated. The records belong to the run state and are changed in place.
// - Parameters 1 to 4 are angles in radians (normal azimuth, normal zenith,
//   direction azimuth, direction zenith), parameter 5 the scale factor.
// - The fitting error is the root mean square of the six relative segment
//   errors, in percent.
#pragma once

#include <cstdint>

#include "geometry/geometry.h"

struct ProjectionParameters {
  Real value[21];  // 1..20
  std::int32_t count;
};

struct SpaceTriad {
  Point3 point[101];  // 1..100: O, X, Y, Z
  std::int32_t count;
};

// Parallel to the SpaceTriad, with its count: the images on the projection plane.
struct ImagePoints {
  Point3 point[101];
};

struct TargetSegment {
  std::int32_t first;
  std::int32_t second;
  Real length;
};

struct SegmentList {
  TargetSegment row[101];  // 1..100
  std::int32_t count;
};

// The picture in its own plane, +y along the projected Z axis; O' = (0, 0) is implied.
struct TargetFigure {
  Real xX, yX;
  Real xY, yY;
  Real xZ, yZ;
};

// What FittingError found for the candidate it met last, under the bits of
// the four angles, of the triad and of the segments' ends: the search varies
// the scale with the angles unchanged, and then only the lengths are measured
// against the picture again. All zero is empty.
struct RememberedImages {
  bool kept;
  unsigned char angleBits[4][10];
  SpaceTriad spaceTriad;
  SegmentList segmentList;  // its ends; the target lengths do not count
  Point3 normalPoint;
  Plane projectionPlane;
  Point3 farCentre;
  ImagePoints imagePoints;
  Real imageLength[101];  // 1..100: each segment's length on the projection plane
};

struct ProjectionModel {
  ProjectionParameters parameters;
  SpaceTriad spaceTriad;
  ImagePoints imagePoints;
  SegmentList segmentList;
  TargetFigure targetFigure;
  Point3 origin;
  Point3 normalPoint;      // 10 from the origin along the plane normal
  Point3 directionPoint;   // 10 from the origin along the projection direction
  Plane projectionPlane;   // through the origin, unit normal towards normalPoint
  Point3 farCentre;        // 1e10 from the origin along the projection direction
  RememberedAngles angles; // the sines and cosines of the candidates' angles
  RememberedImages images; // the images of the candidate met last
};

// The figures of one search, for tests and benchmarks; the search itself does not read them.
struct SearchTally {
  std::int32_t evaluations;         // every FittingError call
  std::int32_t countedEvaluations;  // the walking evaluations
  std::int32_t checks;              // convergence checks run, the final one included
};

/// Fills the model from the picture: angles in radians, lengths as entered,
/// approximate[1..4] the four approximate angles in degrees.
void SetUpModel(Real angleZY, Real angleZX, Real LX, Real LY, Real LZ, const Real approximate[5],
                ProjectionModel& model);

/// The fitting error of the current parameters; rewrites normalPoint,
/// projectionPlane, farCentre and imagePoints for them.
Real FittingError(ProjectionModel& model);

// The state of the convergence checks of one search; it carries over across
// passes, parameters and sweeps. A search starts from
// {0, 0, 0, true, evaluationsPerCheck}.
struct ConvergenceState {
  Real reference;                    // the error against which a check measures progress
  std::int32_t evaluationCount;      // counted evaluations since the last check
  std::int32_t checkCount;           // checks after the first that let the search go on
  bool firstCheck;                   // the next check is the first
  std::int32_t evaluationsPerCheck;  // positive
};

/// One check on the error E2 of the latest walking step; true when the search must end.
/// The first check only records E2; later ones end the search on a gain below 1e-10
/// (a loss does not count as a gain) or once 100 checks have let it go on.
bool ConvergenceCheck(Real E2, ConvergenceState& state);

/// Counts one walking evaluation with error E2 and runs the check when the count
/// reaches evaluationsPerCheck; true when the search must end.
bool CountWalkingEvaluation(Real E2, ConvergenceState& state, SearchTally& tally);

/// Minimises the fitting error one parameter at a time, in place. On return the
/// parameters are those of the last trial, and the records FittingError writes
/// belong to them. evaluationsPerCheck must be positive, the parameter count 1 to 20.
void CoordinateSearch(std::int32_t evaluationsPerCheck, ProjectionModel& model, SearchTally& tally);

// --- The exact configuration ---
// Every picture whose three axes are not all on one line is an oblique
// parallel projection of the unit triad. With A the 2 x 3 matrix whose columns
// are X', Y', Z', s1 >= s2 its singular values and v1, v2 its right singular
// vectors, v3 = v1 x v2: the projection direction is +-v3 (the kernel of A),
// the projection plane one of the two planes through v2 on which
// |A x| = s2 |x| (the circular sections of the form A^T A), and the scale s2.

// Below this ratio s2 / s1 the picture counts as degenerate (its three axes on
// one line): the projection direction would lie within about this angle
// (radians) of the plane, the images some 1 / ratio from their points, and
// the rounding at the far centre would show in the picture.
inline constexpr Real kThinPicture = 1e-6L;

// How far FittingError and the sheet transform place the far centre from the
// origin, along the projection direction.
inline constexpr Real kFarCentreDistance = 1e10L;

struct ExactConfigurations {
  // 1..8: each of the two planes with both senses of its normal, each with
  // both senses of the projection direction; parameters 1 to 4 from -pi to pi.
  ProjectionParameters candidate[9];
  std::int32_t count;  // 8, or 0 for a degenerate picture
  Real sigma1, sigma2;  // the singular values of the picture
};

/// The exact configurations of the picture, in closed form, with the images
/// cast from the far centre as FittingError casts them; none when its second
/// singular value is 0 or below kThinPicture times the first.
void FindExactConfigurations(const TargetFigure& figure, ExactConfigurations& exact);

/// True when the picture's three axes lie on one line as FindExactConfigurations
/// judges it: its second singular value is 0 or below kThinPicture times the
/// first. Every coordinate of the figure must be finite.
bool IsDegeneratePicture(const TargetFigure& figure);

/// The cosine of the angle between the plane normal (parameters 1, 2) and the
/// projection direction (3, 4): positive when the projection comes from the
/// side the normal points to.
Real NormalAlongDirection(const ProjectionParameters& parameters);

/// How far apart two configurations lie: the angle between their plane normals
/// plus the angle between their projection directions, radians (whole turns
/// and the azimuth of a vertical vector do not count).
Real ConfigurationDistance(const ProjectionParameters& first, const ProjectionParameters& second);
