// The picture of a drawing: its name, and the run that reads the drawing and writes the picture.
#include "picture/svg.h"

std::string PictureNameOf(const std::string& drawingName) {
  const std::size_t n = drawingName.size();
  if (n > 4 && EqualsIgnoringCase(std::string_view(drawingName).substr(n - 4), ".dxf")) {
    return drawingName.substr(0, n - 4) + ".svg";
  }
  return drawingName + ".svg";
}

void WriteDrawingPicture(const std::string& drawingName, const std::string& pictureName, PictureRecords& records) {
  SetStopActivity({.prompt = {},
                   .file = &records.drawing,
                   .computation = "il disegno dell'immagine SVG",
                   .advice = {}});
  OpenForReading(drawingName, records.drawing);
  CreateReplacing(pictureName, records.picture);
  SvgDocument document;
  BeginSvgDocument(records.picture, document);
  DrawDrawing(records.drawing, document);
  EndSvgDocument(document);
  CloseTextFile(records.picture);
  CloseTextFile(records.drawing);
}
