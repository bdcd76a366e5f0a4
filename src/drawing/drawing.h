// Drawing output: the sheet transform, the construction drawing
// "clinaxis.dxf" and the transformation of a user's DXF file.
//
// Conventions
// - Every number is Real; angles in radians. The drawing sheet is the plane
//   z = 0, with the projected Z axis along +y.
// - Records of the run state are read and written in place: the projection
//   model of the solver and the drawing records below.
// - DXF lines: group codes right-aligned in 3 characters, colour numbers in 6;
//   coordinates of "clinaxis.dxf" with width 16 and 11 decimals, of a
//   transformed file with width 7 and 6 decimals. Every line ends with CR LF.
// - Failures of the channels end the run (see text/text.h).
#pragma once

#include <string>
#include <string_view>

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

/// True when the line is exactly one of " 10" ... " 17", the code lines that start a point group.
bool IsPointGroupCode(std::string_view line);

/// Copies the DXF file inputName to outputName (standard output when empty),
/// every point group replaced by its sheet position and depth. Every other
/// line is copied as read, with CR LF. An input without an "ENTITIES" line is
/// copied whole. An output name that is the input file itself (or, when empty,
/// a standard output that is the input file) stops the run with 22 before
/// anything is created or written.
void TransformDxfFile(const std::string& inputName, const std::string& outputName, const ProjectionModel& model,
                      const DrawingRecords& drawing, TextChannel& input, TextChannel& output);

// --- The choice of the exact configuration ---

/// How far the sheet images of X, Y and Z (taken from the image of O) lie
/// from X', Y', Z' and from their mirror image across the vertical through O:
/// the largest distance of the three, relative to the longest of X', Y', Z'.
/// An exact configuration draws one of the two, to rounding. The model is not
/// changed.
void MeasureSheetPicture(const ProjectionModel& model, const ProjectionParameters& parameters, Real& fromPicture,
                         Real& fromMirror);

/// The exact configuration whose sheet lies nearer the entered picture than
/// its mirror image, the one nearest the starting angles among several
/// (ConfigurationDistance); 0 when none does.
std::int32_t ChooseExactConfiguration(const ProjectionModel& model, const ProjectionParameters& start,
                                      const ExactConfigurations& exact);
