// The fitted view made usable: the sheet transform of the projection plane,
// the construction drawing "clinaxis.dxf", the projection of a drawing's
// points onto the sheet with its linear part, and the choice of the exact
// configuration.
//
// Conventions
// - Every number is Real; angles in radians. The drawing sheet is the plane
//   z = 0, with the projected Z axis along +y.
// - Records of the run state are read and written in place: the projection
//   model of the solver and the drawing records below.
// - The view is central from the far centre, kFarCentreDistance from the
//   origin along the projection direction: a drawing's point is cast from it
//   onto the construction plane and carried onto the sheet.
// - "clinaxis.dxf": group codes right-aligned in 3 characters, colour numbers
//   in 6, coordinates with width 16 and 11 decimals, every line ended with CR LF.
// - Failures of the channels end the run (see text/text.h).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "text/text.h"
#include "geometry/geometry.h"
#include "solver/solver.h"

struct DrawingRecords {
  Matrix4 sheetMatrix;        // projection plane -> drawing sheet, fitted scale applied
  Real projectionLineAngle;   // projection direction against the projection plane
  Plane constructionPlane;    // the projection plane moved 10 along its normal
};

/// A rigid motion that carries every point of the plane onto z = 0.
void AlignPlane(const Plane& plane, Matrix4& alignment);

// The probe line search gives up after this many rounds and takes the last
// probe line: any plane needs a handful, a plane parallel to every probe line
// would need them for ever.
inline constexpr int kProbeRoundLimit = 1000;

/// Writes alignment := the rotation by angle about the axis; true when the
/// probe point of the plane does not land on z = 0.
bool OrientationProbe(const Plane& plane, const Point3& axisPoint, const Point3& axisDirection, Real angle,
                      Matrix4& alignment);

/// Steps up to the projection line angle: normal point, projection plane,
/// alignment, direction point, far centre, projectionLineAngle.
void BeginSheetMatrix(ProjectionModel& model, DrawingRecords& drawing);

/// The remaining steps: images of the triad, the turn that puts Z' on +y, the scale.
void EndSheetMatrix(ProjectionModel& model, DrawingRecords& drawing);

/// BeginSheetMatrix followed by EndSheetMatrix.
void BuildSheetMatrix(ProjectionModel& model, DrawingRecords& drawing);

/// Group codes 10+offset, 20+offset, 30+offset with the coordinates of point.
void WritePointGroups(TextChannel& file, const Point3& point, int offset);

/// One LINE entity of 18 lines.
void WriteLineEntity(TextChannel& file, const Point3& start, const Point3& end, const std::string& layer,
                     int colour);

/// Writes "clinaxis.dxf" in the current folder and sets the construction plane.
void WriteConstructionDrawing(ProjectionModel& model, DrawingRecords& drawing, TextChannel& file);

// The constants of the projection of a drawing's points: the far centre,
// the construction plane and the sheet matrix, and their splits with those
// of the two thresholds, made once for all the points of a drawing.
struct PointProjection {
  Point3 farCentre;
  Plane constructionPlane;
  Matrix4 sheetMatrix;
  bool split;  // every constant splits exactly, and the splits are read
  SplitPoint3 splitFarCentre;
  SplitPlane splitPlane;
  SplitMatrix4 splitSheetMatrix;
  SplitReal splitShortest;   // 1e-10L: the least length and homogeneous component
  SplitReal splitParallel;   // 1e-7L: the least cosine of a line against the plane
  // 0: the depth is a distance, never negative. +1 or -1 (the hidden lines):
  // signed, larger nearer the viewer, who stands on the side of the far
  // centre (+1) or across the plane from it (-1).
  int depthSign = 0;
};

/// The projection of the points of a drawing with this model and these records.
void PreparePointProjection(const ProjectionModel& model, const DrawingRecords& drawing, PointProjection& projection);

/// A point of the drawing on the sheet: cast from the far centre onto the
/// construction plane and carried onto the sheet (x and y); its depth, the
/// distance from the plane through the origin across the projection
/// direction, only for a 3-D point (a 2-D one gets 0 and writes none).
inline void ProjectDrawingPoint(const PointProjection& projection, const Point3& p, bool threeD, Real& x, Real& y,
                                Real& depth);

/// The linear part of the view at the world point p: the derivatives of sheet
/// x (row 0) and sheet y (row 1) by world x, y and z, of the central
/// projection from the far centre onto the construction plane followed by
/// the sheet matrix.
void SheetJacobian(const PointProjection& projection, const Point3& p, Real jacobian[2][3]);

// --- The choice of the exact configuration ---

/// Whether the sheet of these parameters is the view and not its mirror
/// image: the projection comes from the side of the plane normal (n . d > 0),
/// and the sheet transform lays the plane down with that normal upwards, so
/// that the sheet, seen from above, shows the plane from where the projection
/// comes. A plane within a hair of vertical, or level with its normal
/// downwards, is laid down with the normal underneath. The model is not changed.
bool SheetShowsTheView(const ProjectionModel& model, const ProjectionParameters& parameters);

/// How far the sheet images of X, Y and Z (taken from the image of O) lie
/// from X', Y', Z' and from their mirror image across the vertical through O:
/// the largest distance of the three, relative to the longest of X', Y', Z'.
/// An exact configuration draws one of the two, to rounding. The model is not
/// changed.
void MeasureSheetPicture(const ProjectionModel& model, const ProjectionParameters& parameters, Real& fromPicture,
                         Real& fromMirror);

// A sheet farther than this from both the picture and its mirror image
// (relative to the longest of X', Y', Z') does not draw the picture: the plane
// alignment has left the plane tilted. A sheet laid flat is within about 1e-8
// on common pictures, and within 5e-4 on pictures whose lengths differ by a
// factor of a million.
inline constexpr Real kSheetPictureTolerance = 1e-3L;

/// The exact configuration nearest the starting angles (ConfigurationDistance)
/// among those whose sheet shows the view (SheetShowsTheView), the object as
/// seen from where the projection comes, and draws the entered picture or its
/// mirror image, either one; 0 when none does.
std::int32_t ChooseExactConfiguration(const ProjectionModel& model, const ProjectionParameters& start,
                                      const ExactConfigurations& exact);

#include "view/projection_inline.h"
