// The transformation of a user's DXF drawing, by the rule the user chose:
// its points moved (the point rule, points/points.h) or its entities drawn
// as the view shows them (the shapes pass, shapes/shapes.h), and the summary
// told afterwards.
//
// Conventions
// - The floors below, bottom up: dxf (pairs, entities, the pipeline), view
//   (the sheet transform, the point projection, "clinaxis.dxf"), points (the
//   point rule) and shapes (--shapes). This face chooses between the two
//   rules; it reads no pair itself.
// - Failures of the channels end the run (see text/text.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shapes/hidden_lines.h"
#include "shapes/shapes.h"

// How the entities of a drawing are written: their points moved one by one
// (the point rule), each entity as the image of its shape, or so with the
// hidden lines (shapes/hidden_lines.h).
enum class DxfRule : std::uint8_t { Points, Shapes, Hidden };

// The working records of a transformation, part of the run state: those of
// the point rule, on which the shapes pass stands, and the shapes pass's own.
struct DxfTransformRecords {
  PointRecords points;
  ShapeRecords shapes;
  DxfRule rule;  // the rule of the last transformation
  HiddenOptions hiddenOptions;  // with Hidden: set by the caller
  HiddenSummary hidden;         // what the last one with Hidden did
};

/// Copies the DXF file inputName to outputName (standard output when empty),
/// every point replaced by its sheet position and depth, and fills the
/// summary of work. Up to and including the first line "ENTITIES" the lines
/// are copied; after it they go in pairs of a group code line and a value
/// line. A code 10+k whose next pair has code 20+k starts a point, 3-D when
/// the pair after that is a complete pair with code 30+k, else 2-D (z = 0,
/// and that pair is read as a pair of its own); its x, y and z value lines
/// get the sheet x, sheet y and depth with 6 decimals (a 2-D point no depth).
/// Every other line is copied as read, with CR LF. An input without an
/// "ENTITIES" line is copied whole. A value line of a point that holds no
/// number stops with 106, after the point's first code line. An output name
/// that is the input file itself (or, when empty, a standard output that is
/// the input file) stops the run with 22 before anything is created or
/// written. A named output is made beside the file its name leads to, and
/// takes that name when whole (see CreateOutputReplacing).
void TransformDxfFile(const std::string& inputName, const std::string& outputName, const ProjectionModel& model,
                      const DrawingRecords& drawing, TextChannel& input, TextChannel& output,
                      DxfTransformRecords& work);

/// TransformDxfFile by the given rule; with Points exactly TransformDxfFile.
void TransformDxfFile(const std::string& inputName, const std::string& outputName, DxfRule rule,
                      const ProjectionModel& model, const DrawingRecords& drawing, TextChannel& input,
                      TextChannel& output, DxfTransformRecords& work);

/// Before anything is written: stops as TransformDxfFile would with these
/// names when the input cannot be opened for reading (none, a folder, no
/// permission) or the output name is the input file or the console's input;
/// opens nothing.
void CheckDxfFileNames(const std::string& inputName, const std::string& outputName);

/// TransformDxfFile with the given sharing among threads; returns the bytes
/// of input the workers transformed.
std::uint64_t TransformDxfFileWith(const ParallelSettings& settings, const std::string& inputName,
                                   const std::string& outputName, const ProjectionModel& model,
                                   const DrawingRecords& drawing, TextChannel& input, TextChannel& output,
                                   DxfTransformRecords& work);

/// TransformDxfFileWith by the given rule.
std::uint64_t TransformDxfFileWith(const ParallelSettings& settings, DxfRule rule, const std::string& inputName,
                                   const std::string& outputName, const ProjectionModel& model,
                                   const DrawingRecords& drawing, TextChannel& input, TextChannel& output,
                                   DxfTransformRecords& work);

/// The summary of a transformation by the rule, in Italian, without line
/// ends: the points transformed, 3-D and 2-D, then a line for each warning
/// (with Shapes, the pass's lines too).
std::vector<std::string> DxfSummaryLines(DxfRule rule, const PointSummary& points, const ShapeSummary& shapes);

/// The summary of the last transformation of work.
std::vector<std::string> DxfSummaryLines(const DxfTransformRecords& work);
