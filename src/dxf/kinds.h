// The kinds of entity a drawing holds, in one table: how the passes treat
// each, which entities follow it, what the measure of the extents counts of
// it, and its name in the summary. Every pass and every message takes a
// kind from here; adding a kind is one row below and one module that draws it.
// Included by dxf/dxf.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A kind as the passes tell kinds apart: several names may share one (the
// dimensions). The kinds the summary counts come first, in the order it
// names them.
enum class EntityKind : std::uint8_t {
  Circle,
  Arc,
  Ellipse,
  Text,
  Attrib,
  Attdef,
  Mtext,
  Solid,
  Trace,
  Lwpolyline,
  Polyline,  // a 2-D POLYLINE is drawn in shape; a 3-D polyline or a mesh by the point rule
  Spline,
  Image,
  Wipeout,
  Hatch,
  Leader,
  Insert,     // INSERT and MINSERT
  Dimension,  // every dimension: drawn from its geometry block
  Xline,
  Ray,
  Counted = Ray,  // the kinds up to this one are counted in the summary when drawn
  Line,
  Point,
  Face,  // 3DFACE
  Mesh,
  Vertex,
  Seqend,
  Shape,     // a shape of a shape file: its glyphs are the reader's
  EndOfEntities,  // ENDSEC, SECTION, EOF: what follows is no model space
  Unknown,   // 3DSOLID, REGION, BODY, SURFACE, proxies and every other name
  Count
};

// What the shapes pass makes of an entity of a kind.
enum class KindTreatment : std::uint8_t {
  Shape,        // the image of its shape, by the module of its kind
  ByPointRule,  // its points moved: the point rule draws it in shape
  PointsOnly,   // its points moved, out of shape: told in the summary
  Reference,    // drawn from a block
  Copied,       // copied as it is, the view cannot draw it: told in the summary
  EndOfSection, // the rest of the file is copied as it is
};

// The entities that follow an entity of a kind and belong to it, up to a SEQEND.
enum class KindFollowers : std::uint8_t {
  None,
  Vertices,    // VERTEX entities: a POLYLINE
  Attributes,  // ATTRIB entities, when its 66 is 1: an INSERT
};

// What the measure of the extents counts of an entity of a kind.
enum class KindExtent : std::uint8_t {
  Positions,      // every point group of codes 10 to 18
  FirstPosition,  // its code 10 point alone: an MTEXT, whose 11 is a direction
  Spline,         // its control and fit points; 12 and 13 are tangents
  Ellipse,
  Circle,         // a CIRCLE or ARC left as it was: its centre and the disc of its radius
  Image,          // IMAGE, WIPEOUT: the rectangle of their pixels
  LightPolyline,
  Polyline,       // its own point only carries the elevation: the vertices are the figure
  Vertex,
  Hatch,
  Nothing,        // a SEQEND, an infinite line (XLINE, RAY), and anything before the first entity
};

struct KindRow {
  std::string_view name;  // the value of the entity's 0 pair
  EntityKind kind;
  KindTreatment treatment;
  KindFollowers followers;
  KindExtent extent;
  bool follower;  // a VERTEX, ATTRIB or SEQEND: after a POLYLINE or INSERT it belongs to that group
  bool unscaled;  // the point rule keeps a radius, height or angle of its own: the summary tells it
  std::string_view summaryName;  // as the summary names the kind
};

/// The row of the entity whose 0 pair has this value; the row of Unknown
/// for a name no row holds.
const KindRow& KindOf(std::string_view type);

/// The name the summary gives the kind (that of its first row).
std::string_view SummaryNameOf(EntityKind kind);

/// The summary names of the kinds of a treatment, joined by " o ": "SHAPE".
std::string SummaryNamesOf(KindTreatment treatment);

/// False when no kind whose name starts with this letter is an insert or
/// unscaled: the point rule's summary need not look the name up.
bool PointRuleCountsLetter(char first);

/// True for the 0 pair's type that ends the entities section (or a file
/// that leaves it open): what follows is no model space.
inline bool EndsEntities(std::string_view type) { return KindOf(type).kind == EntityKind::EndOfEntities; }

/// True for the entities that belong to the group of the entity before them (VERTEX, ATTRIB, SEQEND).
inline bool IsFollower(std::string_view type) { return KindOf(type).follower; }
