// The command line: a usage text, the version, a refusal, or the way the run
// draws the entities of a DXF drawing.
#include <string>

#include "console/run.h"

namespace {

// ASCII only, like the dialogue, so that every console shows it alike.
constexpr std::string_view kUsage[] = {
    "Uso: clinaxis [--shapes | --help | -h | --version]",
    "",
    "Clinaxis trova la configurazione proiettiva di un'assonometria obliqua",
    "generica: il piano di proiezione, la direzione di proiezione e la scala che",
    "danno la figura degli assi descritta. Disegna la costruzione spaziale e",
    "trasforma un disegno DXF tridimensionale nella vista trovata.",
    "",
    "Senza argomenti pone queste domande, una risposta per riga:",
    "  - l'angolo in gradi tra gli assi Z e Y proiettati",
    "  - l'angolo in gradi tra gli assi Z e X proiettati",
    "  - le lunghezze proiettate dei versori X, Y e Z",
    "  - se si conoscono gli angoli approssimati: N parte da 45 gradi; ogni altra",
    "    risposta chiede azimut e zenit della normale al piano di proiezione e",
    "    azimut e zenit della direzione di proiezione, in gradi",
    "  - il file DXF da trasformare (Invio per uscire) e il nome del file",
    "    trasformato (Invio per scriverlo sulla console)",
    "I numeri si scrivono col punto decimale: 12.5, non 12,5.",
    "",
    "Scrive nella cartella corrente, sostituendoli se ci sono:",
    "  clinaxis.txt   il resoconto della configurazione trovata",
    "  clinaxis.dxf   il disegno della costruzione spaziale",
    "e il file DXF trasformato, col nome dato.",
    "",
    "Stato di uscita:",
    "  0              esecuzione completa",
    "  2              argomento sconosciuto, o file inesistente",
    "  12             memoria esaurita",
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
    "",
    "Opzioni:",
    "  --shapes       disegna ogni oggetto del disegno DXF come lo mostra la",
    "                 vista: un cerchio diventa un'ellisse, un arco un arco",
    "                 d'ellisse, un testo si inclina e si scorcia. Senza --shapes",
    "                 si spostano solo i punti: un cerchio resta un cerchio dello",
    "                 stesso raggio attorno al centro proiettato, e le linee che lo",
    "                 toccavano ora entrano nel cerchio o ne restano fuori",
    "  --reference-limit=N  con --shapes, i riferimenti ai blocchi (INSERT,",
    "                 DIMENSION) disegnano al piu' N oggetti in tutto, 10000000",
    "                 senza l'opzione; quelli oltre il limite hanno solo i punti",
    "                 trasformati",
    "  -h, --help     mostra questo testo",
    "  --version      mostra la versione",
};

void WriteLine(TextChannel& channel, std::string_view line) {
  WriteText(channel, line);
  EndLine(channel);
}

// --reference-limit=N, N from 1 to 18 digits: the most the references of the drawing place in all.
bool ReadReferenceLimit(std::string_view argument, long long& limit) {
  constexpr std::string_view kPrefix = "--reference-limit=";
  if (!argument.starts_with(kPrefix)) return false;
  const std::string_view digits = argument.substr(kPrefix.size());
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  limit = std::stoll(std::string(digits));
  return limit > 0;
}

bool IsOption(std::string_view argument) {
  long long limit = 0;
  return argument == "--help" || argument == "-h" || argument == "--version" || argument == "--shapes" ||
         ReadReferenceLimit(argument, limit);
}

}  // namespace

int AnswerArguments(int argc, const char* const* argv, RunState& run) {
  Console& console = run.console;
  const std::string_view argument = argv[1];
  // --shapes and --reference-limit=N, each at most once, in either order.
  bool shapes = false, limited = false, runs = argc <= 3;
  long long limit = 0;
  for (int i = 1; i < argc && runs; ++i) {
    const std::string_view given = argv[i];
    if (given == "--shapes" && !shapes) {
      shapes = true;
    } else if (!limited && ReadReferenceLimit(given, limit)) {
      limited = true;
    } else {
      runs = false;
    }
  }
  if (runs) {
    run.shapes = shapes;
    run.transformation.shapes.referenceLimit = limit;
    return kRunGoesOn;
  }
  if (argc == 2 && (argument == "--help" || argument == "-h")) {
    OpenConsole(console);
    for (std::string_view line : kUsage) WriteLine(console.output, line);
    FlushOutput(console.output);  // held in blocks when standard output is not a terminal
    return 0;
  }
  if (argc == 2 && argument == "--version") {
    OpenConsole(console);
    WriteLine(console.output, "clinaxis " CLINAXIS_VERSION);
    FlushOutput(console.output);
    return 0;
  }
  // The first argument without a meaning here: an unknown one, or one after an option.
  std::string refused = argc > 2 && IsOption(argument) ? argv[2] : argv[1];
  if (refused.size() > 60) refused = refused.substr(0, 57) + "...";
  WriteDiagnostic("clinaxis: argomento non previsto \"" + refused + "\"; \"clinaxis --help\" mostra l'uso.");
  return 2;
}
