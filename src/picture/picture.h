// A picture of a drawing: the plan view of a DXF file the program wrote,
// as an SVG file beside it (--svg).
//
// Conventions
// - The picture reads the drawing as the program wrote it, by the pair rules
//   of the drawing floor, and draws what a reader's plan view shows: the
//   model space, each entity by its object coordinates and its blocks, in
//   drawing units, the sheet's y running up the picture.
// - It is written as the fixed files are: into a new file beside its name,
//   renamed over the name when it is complete (CreateReplacing).
// - A failure of the system stops the run as any file's does; nothing in
//   the drawing stops it: what the picture cannot read or draw is left out.
// - The subsystem sits above the drawing floor and below the console; its
//   inside is picture/svg.h.
#pragma once

#include <string>

#include "text/text.h"

// The channels of a picture, part of the run state (too large for the stack).
struct PictureRecords {
  TextChannel drawing;  // the DXF file read
  TextChannel picture;  // the SVG file written
};

/// The name of a drawing's picture: "NAME.svg" for "NAME.dxf" (the
/// extension in any case), else the name with ".svg" after it.
std::string PictureNameOf(const std::string& drawingName);

/// Reads the DXF file drawingName and writes its plan view as SVG into
/// pictureName, replacing the file of that name once it is complete.
void WriteDrawingPicture(const std::string& drawingName, const std::string& pictureName, PictureRecords& records);
