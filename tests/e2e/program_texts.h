// The program's own texts as a user sees them on the console: the banner, the
// prompts in their order and the labels of the report lines.
#pragma once

#include <string>

// The texts are meant for byte-exact comparison: adjacent literals join with nothing between them,
// so each CR LF and each trailing blank must be spelled out here. The banner ends with an empty
// line. Being inline, each constant is one object however many sources include the header.
inline const std::string kBanner =
    "Software Clinaxis per la definizione della configurazione proiettiva\r\n"
    "di assonometrie oblique generiche, dati gli angoli tra gli assi proiettati\r\n"
    "e le lunghezze dei versori proiettati e per la trasformazione di file DXF\r\n"
    "A cura degli sviluppatori di Clinaxis\r\n"
    "\r\n";
// Six prompts in one string without line breaks, each ending in a blank. The answers follow this
// order: "131.41, 97.18, 1, 0.5, 1, N" gives the ZY angle, the ZX angle, the X, Y and Z lengths,
// and no approximate angles.
inline const std::string kPicturePrompts =
    "Inserire l'angolo in gradi tra gli assi Z e Y proiettati "
    "Inserire l'angolo in gradi tra gli assi Z e X proiettati "
    "Inserire la lunghezza proiettata del versore X unitario "
    "Inserire la lunghezza proiettata del versore Y unitario "
    "Inserire la lunghezza proiettata del versore Z unitario "
    "Si conoscono gli angoli approssimati tra gli assi? (S..N) <S> ";
// Kept apart from the picture prompts because input that answers N there goes straight on to the
// file names, as the shapes tests do.
inline const std::string kApproximatePrompts =
    "Azimut approssimato della direzione perp. al piano di proiezione "
    "Zenit approssimato della direzione perp. al piano di proiezione "
    "Azimut approssimato della direzione di proiezione "
    "Zenit approssimato della direzione di proiezione ";
// Its answer is the drawing to read, such as in.dxf.
inline const std::string kFirstDxfPrompt = "Immetti il nome completo del file DXF da trasformare <Invio per uscire> ";
// Its answer names the file written, such as out.dxf; unlike the first prompt, it offers no way
// out.
inline const std::string kSecondDxfPrompt = "Immetti il nome completo del file DXF trasformato ";

// Every label is 55 characters, blanks at its end included.
inline const char* const kReportLabels[12] = {
    "Angolo tra gli assi ZY proiettati                      ",
    "Angolo tra gli assi ZX proiettati                      ",
    "Angolo tra gli assi XY proiettati                      ",
    "Lunghezza misurata asse X                              ",
    "Lunghezza misurata asse Y                              ",
    "Lunghezza misurata asse Z                              ",
    "Azimut direzione perpendicolare al piano di proiezione ",
    "Zenit direzione perpendicolare al piano di proiezione  ",
    "Azimut direzione di proiezione                         ",
    "Zenit direzione di proiezione                          ",
    "Coefficiente di scala della proiezione                 ",
    "Angolo tra retta di proiezione e piano di proiezione   ",
};
