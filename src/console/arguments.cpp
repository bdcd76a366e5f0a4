// The command line: a usage text, the version, a refusal, or what the run is
// given in the place of the dialogue's answers.
//
// GNU conventions: options and the drawing in any order; a long option by any
// unique beginning of its name, its value after "=" or as the next argument;
// "-o" with its value joined ("-oOUT.dxf") or next; "--" ends the options. The
// whole line is read before anything is done: --help, then --version, wins
// over everything else on it, and otherwise the first argument without a
// meaning is refused.
#include <string>
#include <vector>

#include "console/run.h"

namespace {

// ASCII only, like the dialogue, so that every console shows it alike.
constexpr std::string_view kUsage[] = {
    "Uso: clinaxis [--shapes] [--svg] [--picture \"ZY ZX LX LY LZ\"",
    "              [--start \"AN ZN AP ZP\"]] [DISEGNO.dxf] [-o USCITA.dxf | -o -]",
    "              [--hidden[=removed] [--crease=GRADI]]",
    "     clinaxis --help | --version",
    "",
    "Clinaxis trova la configurazione proiettiva di un'assonometria obliqua",
    "generica: il piano di proiezione, la direzione di proiezione e la scala che",
    "danno la figura degli assi descritta. Disegna la costruzione spaziale e",
    "trasforma un disegno DXF tridimensionale nella vista trovata.",
    "",
    "Senza --picture pone queste domande, una risposta per riga:",
    "  - l'angolo in gradi tra gli assi Z e Y proiettati",
    "  - l'angolo in gradi tra gli assi Z e X proiettati",
    "  - le lunghezze proiettate dei versori X, Y e Z",
    "  - se si conoscono gli angoli approssimati: N parte da 45 gradi; ogni altra",
    "    risposta chiede azimut e zenit della normale al piano di proiezione e",
    "    azimut e zenit della direzione di proiezione, in gradi",
    "  - il file DXF da trasformare (Invio per uscire) e il nome del file",
    "    trasformato (Invio per scriverlo sulla console); queste due domande",
    "    mancano quando il disegno e' dato sulla riga di comando",
    "I numeri si scrivono col punto decimale: 12.5, non 12,5.",
    "",
    "Esempi:",
    "  clinaxis --picture \"120 120 1 1 1\" casa.dxf",
    "      resoconto sullo standard output, disegno in casa_assonometria.dxf",
    "  clinaxis --shapes --picture \"130 100 1 0.5 1\" casa.dxf -o - > vista.dxf",
    "      il disegno trasformato sullo standard output, il resoconto in",
    "      clinaxis.txt",
    "  clinaxis casa.dxf",
    "      le domande sulla figura, poi la trasformazione di casa.dxf",
    "",
    "Scrive nella cartella corrente, sostituendoli se ci sono:",
    "  clinaxis.txt   il resoconto della configurazione trovata",
    "  clinaxis.dxf   il disegno della costruzione spaziale",
    "e il file DXF trasformato, col nome dato.",
    "",
    "Opzioni, in qualunque ordine; un'opzione lunga si puo' abbreviare finche'",
    "resta unica (--pic), e il suo valore si puo' dare anche dopo = (--picture=...):",
    "  --picture \"ZY ZX LX LY LZ\"",
    "                 la figura degli assi senza domande: gli angoli in gradi tra",
    "                 gli assi Z e Y e tra gli assi Z e X proiettati, poi le",
    "                 lunghezze proiettate dei versori X, Y e Z, tra virgolette.",
    "                 Nessuna domanda e nessuna intestazione: il resoconto va",
    "                 sullo standard output come in clinaxis.txt",
    "  --start \"AN ZN AP ZP\"",
    "                 con --picture, gli angoli approssimati da cui parte la",
    "                 ricerca, in gradi: azimut e zenit della normale al piano di",
    "                 proiezione, azimut e zenit della direzione di proiezione.",
    "                 Senza --start la ricerca parte da 45 gradi, come con N",
    "  DISEGNO.dxf    il disegno DXF da trasformare, controllato prima di",
    "                 scrivere alcunche' (che esista, si possa leggere e non sia",
    "                 una cartella). Senza --picture le domande chiedono solo la",
    "                 figura, e poi si trasforma questo disegno",
    "  -o USCITA.dxf, --output=USCITA.dxf",
    "                 il nome del disegno trasformato. Senza -o e' quello del",
    "                 disegno con _assonometria prima di .dxf, nella stessa",
    "                 cartella: casa.dxf diventa casa_assonometria.dxf",
    "  -o -           con --picture, il disegno trasformato sullo standard",
    "                 output, da solo; il resoconto va solo in clinaxis.txt",
    "  --shapes       disegna ogni oggetto del disegno DXF come lo mostra la",
    "                 vista: un cerchio diventa un'ellisse, un arco un arco",
    "                 d'ellisse, un testo si inclina e si scorcia. Senza --shapes",
    "                 si spostano solo i punti: un cerchio resta un cerchio dello",
    "                 stesso raggio attorno al centro proiettato, e le linee che lo",
    "                 toccavano ora entrano nel cerchio o ne restano fuori",
    "  --hidden, --hidden=dashed",
    "                 come --shapes, e le linee nascoste dalle facce (3DFACE,",
    "                 SOLID, TRACE) tratteggiate sui layer NASCOSTE_ piu' il",
    "                 nome del layer, col tipo di linea HIDDEN; z e' la",
    "                 profondita' con segno, maggiore verso chi guarda",
    "  --hidden=removed",
    "                 come --hidden, ma le linee nascoste non si scrivono",
    "  --crease=GRADI con --hidden, lo spigolo tra due facce le cui normali",
    "                 differiscono per meno di GRADI non si disegna (1 se non",
    "                 dato), salvo che sia un contorno apparente",
    "  --reference-limit=N",
    "                 i riferimenti ai blocchi (INSERT, DIMENSION) disegnano al",
    "                 piu' N oggetti in tutto, 10000000 senza l'opzione; quelli",
    "                 oltre il limite hanno solo i punti trasformati",
    "  --svg          scrive anche l'immagine in pianta di ogni disegno, in SVG:",
    "                 clinaxis.svg accanto a clinaxis.dxf e NOME.svg accanto al",
    "                 disegno trasformato NOME.dxf; si apre con un browser",
    "  -h, --help     mostra questo testo, anche insieme ad altri argomenti",
    "  --version      mostra la versione",
    "  --             quel che segue e' il nome del disegno, anche se comincia",
    "                 con -",
    "",
    "Sullo standard error vanno, prima della ricerca, gli avvisi su una figura",
    "che nessuna assonometria da' (una lunghezza negativa, un angolo negativo,",
    "angoli ZY e ZX che sommano a piu' di un giro, i tre assi su una retta) o",
    "che la ricerca non sa misurare (una lunghezza 0, gli estremi di due assi",
    "nello stesso punto), e dopo la trasformazione il suo riassunto.",
    "",
    "Stato di uscita:",
    "  0              esecuzione completa",
    "  2              argomento sconosciuto o malformato, o file inesistente",
    "  12             memoria esaurita",
    "  13             file da trasformare non leggibile",
    "  21             file da trasformare che e' una cartella",
    "  22             il nome del file trasformato indica il file da trasformare",
    "                 o l'input della console",
    "  27             file oltre il limite di grandezza (ulimit -f)",
    "  36             nome di file troppo lungo",
    "  106            numero non valido",
    "  200, 205, 207  calcolo impossibile: divisione per zero, numero fuori",
    "                 intervallo, operazione non valida",
    "  altri          errore del sistema su un file (il suo numero)",
    "A ogni arresto la riga \"Runtime error\" va sullo standard output e la",
    "spiegazione sullo standard error.",
};

// What the output name "-" stands for, and the part a default output name adds.
constexpr std::string_view kConsoleName = "-";
constexpr std::string_view kOutputSuffix = "_assonometria";

enum class Option : std::uint8_t { Shapes, Hidden, Crease, ReferenceLimit, Svg, Picture, Start, Output, Help, Version };

struct LongOption {
  std::string_view name;  // without the leading "--"
  Option option;
  bool takesValue;
  bool valueOptional = false;  // its value only after "=": "--hidden" or "--hidden=removed"
};

constexpr LongOption kLongOptions[] = {
    {"shapes", Option::Shapes, false}, {"svg", Option::Svg, false},      {"picture", Option::Picture, true},
    {"start", Option::Start, true},    {"output", Option::Output, true}, {"help", Option::Help, false},
    {"version", Option::Version, false}, {"hidden", Option::Hidden, true, true}, {"crease", Option::Crease, true},
    {"reference-limit", Option::ReferenceLimit, true},
};

// The command line as read, before any of it is done.
struct CommandLine {
  bool help = false;
  bool version = false;
  std::string refusal;  // the first refusal, without its common end; empty when none
  bool shapes = false;
  bool hidden = false;
  bool hiddenRemoved = false;
  bool crease = false;
  Real creaseDegrees = 1.0L;
  long long referenceLimit = 0;  // 0: the default
  bool svg = false;
  bool picture = false;
  Real pictureValues[5] = {};  // ZY, ZX in degrees, LX, LY, LZ
  bool start = false;
  Real startValues[4] = {};  // the four approximate angles in degrees
  bool output = false;
  std::string outputName;  // as given; "-" for standard output
  bool drawing = false;
  std::string drawingName;
};

// An argument as a refusal shows it: short enough for one short line.
std::string Shown(std::string_view argument) {
  std::string shown(argument);
  if (shown.size() > 60) shown = shown.substr(0, 57) + "...";
  return shown;
}

void Refuse(CommandLine& line, const std::string& refusal) {
  if (line.refusal.empty()) line.refusal = refusal;
}

void RefuseArgument(CommandLine& line, std::string_view argument) {
  Refuse(line, "argomento non previsto \"" + Shown(argument) + "\"");
}

// The numbers of an option's value, separated by blanks (any code from 0 to
// 32, as between the dialogue's answers) and written by the dialogue's number
// syntax; false, with the refusal, unless there are exactly count of them
// (countWord, in words), named by names.
bool ReadNumbers(std::string_view option, std::string_view value, std::size_t count, std::string_view countWord,
                 std::string_view names, Real* numbers, CommandLine& line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && static_cast<unsigned char>(value[i]) <= 32) ++i;
    const std::size_t begin = i;
    while (i < value.size() && static_cast<unsigned char>(value[i]) > 32) ++i;
    if (i > begin) tokens.push_back(value.substr(begin, i - begin));
  }
  for (std::string_view token : tokens) {
    Real number;
    if (!ConvertNumberToken(token, NumberConversion::Automatic, number)) {
      const bool comma = token.find(',') != std::string_view::npos;
      Refuse(line, std::string(option) + ": \"" + Shown(token) + "\" non e' un numero" +
                       (comma ? " (col punto decimale: 12.5, non 12,5)" : ""));
      return false;
    }
  }
  if (tokens.size() != count) {
    Refuse(line, std::string(option) + " vuole " + std::string(countWord) + " numeri tra virgolette, \"" +
                     std::string(names) + "\", non \"" + Shown(value) + "\"");
    return false;
  }
  for (std::size_t k = 0; k < count; ++k) ConvertNumberToken(tokens[k], NumberConversion::Automatic, numbers[k]);
  return true;
}

void TakeOption(Option option, std::string_view value, std::string_view spelled, CommandLine& line) {
  switch (option) {
    case Option::Shapes:
      line.shapes = true;
      break;
    case Option::Svg:
      line.svg = true;
      break;
    case Option::Hidden:
      if (value.empty() || value == "dashed") {
        line.hidden = true;
      } else if (value == "removed") {
        line.hidden = true;
        line.hiddenRemoved = true;
      } else {
        Refuse(line, std::string(spelled) + " vuole dashed o removed, non \"" + Shown(value) + "\"");
      }
      break;
    case Option::Crease: {
      Real degrees;
      if (!ReadNumbers(spelled, value, 1, "un", "GRADI", &degrees, line)) break;
      if (!(degrees >= 0.0L && degrees <= 90.0L)) {
        Refuse(line, std::string(spelled) + " vuole un angolo da 0 a 90 gradi, non \"" + Shown(value) + "\"");
        break;
      }
      line.crease = true;
      line.creaseDegrees = degrees;
      break;
    }
    case Option::Help:
      line.help = true;
      break;
    case Option::Version:
      line.version = true;
      break;
    case Option::ReferenceLimit:
      // N from 1 to 18 digits: the most the references of the drawing place in all.
      if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos ||
          std::stoll(std::string(value)) <= 0) {
        Refuse(line, std::string(spelled) + " vuole un numero intero positivo, non \"" + Shown(value) + "\"");
        break;
      }
      line.referenceLimit = std::stoll(std::string(value));
      break;
    case Option::Picture:
      if (ReadNumbers(spelled, value, 5, "cinque", "ZY ZX LX LY LZ", line.pictureValues, line)) line.picture = true;
      break;
    case Option::Start:
      if (ReadNumbers(spelled, value, 4, "quattro", "AN ZN AP ZP", line.startValues, line)) line.start = true;
      break;
    case Option::Output:
      if (value.empty()) {
        Refuse(line, std::string(spelled) + " vuole un nome di file, o - per lo standard output");
      } else {
        line.output = true;
        line.outputName = value;
      }
      break;
  }
}

void TakeDrawing(std::string_view argument, CommandLine& line) {
  // No file has the empty name, and standard input carries the answers.
  if (argument.empty() || argument == "-" || line.drawing) {
    RefuseArgument(line, argument);
    return;
  }
  line.drawing = true;
  line.drawingName = argument;
}

// A long option at argv[i], "--name" or "--name=value"; i moves past its value.
void TakeLongOption(int argc, const char* const* argv, int& i, CommandLine& line) {
  const std::string_view argument = argv[i];
  const std::size_t equals = argument.find('=');
  const std::string_view name =
      argument.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
  // The option of that name, or the only one whose name begins so.
  const LongOption* found = nullptr;
  std::string candidates;
  int beginnings = 0;
  for (const LongOption& option : kLongOptions) {
    if (option.name == name) {
      found = &option;
      beginnings = 1;
      break;
    }
    if (!name.empty() && option.name.starts_with(name)) {
      candidates += (beginnings == 0 ? "--" : ", --") + std::string(option.name);
      found = &option;
      ++beginnings;
    }
  }
  if (beginnings == 0) {
    RefuseArgument(line, argument);
    return;
  }
  if (beginnings > 1) {
    Refuse(line, "opzione ambigua \"" + Shown(argument) + "\" (" + candidates + ")");
    return;
  }
  const std::string spelled = "--" + std::string(found->name);
  if (found->valueOptional) {
    TakeOption(found->option, equals == std::string_view::npos ? std::string_view{} : argument.substr(equals + 1),
               spelled, line);
    return;
  }
  if (!found->takesValue) {
    if (equals != std::string_view::npos) {
      Refuse(line, "l'opzione " + spelled + " non vuole un valore");
    } else {
      TakeOption(found->option, {}, spelled, line);
    }
    return;
  }
  if (equals != std::string_view::npos) {
    TakeOption(found->option, argument.substr(equals + 1), spelled, line);
  } else if (i + 1 < argc) {
    TakeOption(found->option, argv[++i], spelled, line);
  } else {
    Refuse(line, "l'opzione " + spelled + " vuole un valore");
  }
}

// Short options at argv[i]: "-h" and "-o", joined as "-ho", the value of -o
// joined or next; an argument with any other letter is refused whole.
void TakeShortOptions(int argc, const char* const* argv, int& i, CommandLine& line) {
  const std::string_view argument = argv[i];
  for (std::size_t k = 1; k < argument.size() && argument[k] != 'o'; ++k) {
    if (argument[k] != 'h') {
      RefuseArgument(line, argument);
      return;
    }
  }
  for (std::size_t k = 1; k < argument.size(); ++k) {
    if (argument[k] == 'h') {
      line.help = true;
      continue;
    }
    if (k + 1 < argument.size()) {
      TakeOption(Option::Output, argument.substr(k + 1), "-o", line);
    } else if (i + 1 < argc) {
      TakeOption(Option::Output, argv[++i], "-o", line);
    } else {
      Refuse(line, "l'opzione -o vuole un valore");
    }
    return;
  }
}

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      TakeDrawing(argument, line);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument[1] == '-') {
      TakeLongOption(argc, argv, i, line);
    } else {
      TakeShortOptions(argc, argv, i, line);
    }
  }
  // What the options ask of each other.
  if (line.start && !line.picture) Refuse(line, "--start vale solo con --picture");
  if (line.crease && !line.hidden) Refuse(line, "--crease vale solo con --hidden");
  if (line.output && !line.drawing) Refuse(line, "-o vale solo con un disegno da trasformare");
  if (line.output && line.outputName == kConsoleName && !line.picture) {
    Refuse(line, "-o - vale solo con --picture: senza, lo standard output porta anche le domande");
  }
  return line;
}

// The transformed drawing's name when none is given: beside the drawing, with
// _assonometria before its extension .dxf (in any case), or after the name.
std::string DefaultOutputName(const std::string& drawing) {
  const std::size_t slash = drawing.rfind('/');
  const std::size_t nameBegins = slash == std::string::npos ? 0 : slash + 1;
  constexpr std::size_t kExtension = 4;  // ".dxf"
  if (drawing.size() - nameBegins > kExtension) {
    const std::size_t dot = drawing.size() - kExtension;
    const std::string_view extension = std::string_view(drawing).substr(dot);
    bool dxf = extension[0] == '.';
    for (std::size_t k = 1; k < kExtension; ++k) dxf = dxf && (extension[k] | 0x20) == ".dxf"[k];
    if (dxf) return drawing.substr(0, dot) + std::string(kOutputSuffix) + std::string(extension);
  }
  return drawing + std::string(kOutputSuffix) + ".dxf";
}

// The line end is added here, so the entries of kUsage carry none of their own.
void WriteLine(TextChannel& channel, std::string_view line) {
  WriteText(channel, line);
  EndLine(channel);
}

}  // namespace

int AnswerArguments(int argc, const char* const* argv, RunState& run) {
  const CommandLine line = ReadCommandLine(argc, argv);
  Console& console = run.console;
  if (line.help) {
    OpenConsole(console);
    for (std::string_view text : kUsage) WriteLine(console.output, text);
    FlushOutput(console.output);  // held in blocks when standard output is not a terminal
    return 0;
  }
  if (line.version) {
    OpenConsole(console);
    WriteLine(console.output, "clinaxis " CLINAXIS_VERSION);
    FlushOutput(console.output);
    return 0;
  }
  if (!line.refusal.empty()) {
    WriteDiagnostic("clinaxis: " + line.refusal + "; \"clinaxis --help\" mostra l'uso.");
    return 2;
  }

  run.shapes = line.shapes || line.hidden;  // the hidden lines are drawn on the shapes
  run.hidden = line.hidden;
  run.transformation.hiddenOptions.mode = line.hiddenRemoved ? HiddenMode::Removed : HiddenMode::Dashed;
  run.transformation.hiddenOptions.crease =
      line.crease ? line.creaseDegrees * kDegreesToRadians : kDefaultCreaseAngle;
  run.svg = line.svg;
  run.transformation.shapes.referenceLimit = line.referenceLimit;
  if (line.picture) {
    // As the dialogue takes its answers: the angles in radians, the approximate ones in degrees.
    run.given.picture = true;
    run.angleZY = line.pictureValues[0] * kDegreesToRadians;
    run.angleZX = line.pictureValues[1] * kDegreesToRadians;
    run.LX = line.pictureValues[2];
    run.LY = line.pictureValues[3];
    run.LZ = line.pictureValues[4];
    for (int k = 1; k <= 4; ++k) run.model.parameters.value[k] = line.start ? line.startValues[k - 1] : 45.0L;
  }
  if (line.drawing) {
    run.given.drawing = true;
    run.dxfInputName = line.drawingName;
    run.given.drawingOnConsole = line.output && line.outputName == kConsoleName;
    // The empty output name stands for standard output.
    run.dxfOutputName = !line.output ? DefaultOutputName(line.drawingName)
                        : run.given.drawingOnConsole ? std::string()
                                                     : line.outputName;
  }
  return kRunGoesOn;
}
