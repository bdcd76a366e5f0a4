// The shapes pass (--shapes): the entities of a drawing written as the
// images of their shapes under the fitted view, where the point rule moves
// their points only; what it counts for the summary, and the lines it adds.
//
// Conventions
// - It stands on the point rule: the kinds that rule draws in shape (LINE,
//   POINT, 3DFACE, 3-D polylines, meshes) are written by it, byte for byte,
//   and so are the chunks that hold only such entities.
// - Its insides (records, maps, writers, the measure of the extents) are
//   declared in shapes/pass.h, for its own modules and their tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "points/points.h"

// Room for the counts of the pass: the kinds it draws (EntityKind up to
// Counted) and the kinds of thing it cannot draw.
inline constexpr std::size_t kShapeKindRoom = 24;
inline constexpr std::size_t kShapeWarningRoom = 16;

static_assert(static_cast<std::size_t>(EntityKind::Counted) < kShapeKindRoom);

enum class ShapeWarning : std::uint8_t {
  Copied,        // 3DSOLID, REGION, BODY, SURFACE, proxies, unknown kinds: copied as they are
  Thickness,     // a thickness (39) that the sheet entity does not draw
  MissingCodes,  // an entity without the codes it needs: by the point rule
  PointRule,     // a kind that the pass leaves to the point rule, out of shape (KindTreatment::PointsOnly)
  EdgeOn,        // a text seen edge on: its frame is flatter than a reader takes
  MtextShear,    // an MTEXT whose image frame is seen edge on: drawn upright, with the height and direction of the view
  MtextTilted,   // an MTEXT whose image frame is no similarity: tilted out of the sheet plane, its plan view that frame
  MissingBlock,  // a reference to a block that is not defined: by the point rule
  LargeBlock,    // a reference to a block beyond the memory bound of the blocks: by the point rule
  SelfInsert,    // a block that inserts itself, or nested too deep: drawn to a fixed depth
  LargeArray,    // an array of more than kArrayCopyLimit copies: its first copy
  ArrowKept,     // a LEADER whose arrowhead the pass cannot draw: a reader draws it at its own size
  NotANumber,    // an entity with a value its conversion needs that holds no number: by the point rule
  OverBudget,    // a reference past the limit of what the references place in all: by the point rule
  LargeEntity,   // an entity of a kind drawn in shape (or a group) too large to hold: by the point rule
  Count
};
static_assert(static_cast<std::size_t>(ShapeWarning::Count) <= kShapeWarningRoom);

// What the pass counts for the summary, beside the point rule's counts.
struct ShapeSummary {
  long long converted[kShapeKindRoom];  // entities converted, by kind
  long long warnings[kShapeWarningRoom];  // things not drawn, by kind of warning
  long long referenceLimit;  // the limit of what the references place, as the warning tells it (0: the default)
};

// The records of the pass, beside the point rule's.
struct ShapeRecords {
  ShapeSummary summary;
  // The most the references of the model space place in all (0: the
  // default, kReferenceLimits), and what they have placed so far: what the
  // workers' chunks placed, on which the sequential pass goes on.
  long long referenceLimit = 0;
  long long referencesPlaced = 0;
  std::size_t entityLimit = 0;  // the memory an entity is held in (0: kEntityMemoryLimit; less in tests)
  // With the header's extents to be measured: the bounds (x, y, depth) of the
  // model space as the pass wrote it (the workers and the sequential pass),
  // doubles rounded outwards.
  bool measureDrawn;
  double drawnLeast[3], drawnGreatest[3];
};

/// The drawing from the input's current line (its first) to its end, with
/// the shapes pass: the header copied with the blocks, layers and dimension
/// styles read on the way, the entities shared among threads as the settings
/// say, and the header's extents measured as they are written (named: the
/// output is a file that has a name, into which they can be written back).
/// Counts into points and work; returns the bytes of input the workers transformed.
std::uint64_t TransformDrawingShapes(const ParallelSettings& settings, const ProjectionModel& model,
                                     const DrawingRecords& drawing, bool named, TextChannel& input,
                                     TextChannel& output, PointRecords& points, ShapeRecords& work);

/// The lines of the shapes pass in the summary: the counts converted by
/// kind, then a warning line for each kind of thing it could not draw.
void AppendShapesSummaryLines(const ShapeSummary& summary, std::vector<std::string>& lines);
