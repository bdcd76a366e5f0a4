// The explanation of a stop on standard error: one or two short lines in
// Italian, ASCII only like the dialogue, what failed and what to do.
//
// Everything here runs at a stop, possibly inside the SIGFPE handler: the
// lines are put together in a fixed buffer by copying bytes, and written
// with write(2). No allocation, no stdio, no locale.
#include "text/stop_explanation.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/channel.h"
#include "text/floor.h"
#include "text/system.h"

namespace {

// --- The state: what the run is doing, and what a failure site prepared ---

StopActivity gActivity{};
int gExplanationDescriptor = STDERR_FILENO;
std::string_view gNumberBeingConverted;

// The prompt of the first console answer that was missing, blanks at its end
// dropped; empty while every answer came.
constexpr std::size_t kMissingPromptCapacity = 128;
char gMissingPrompt[kMissingPromptCapacity];
std::size_t gMissingPromptLength = 0;

constexpr std::size_t kExplanationCapacity = 1024;
char gExplanation[kExplanationCapacity];
std::size_t gExplanationLength = 0;
bool gPrepared = false;

// Room for reading a file again to count its lines at a stop; static, so
// that a stop takes no stack (a stop may come deep in a small stack).
char gCountingBuffer[1 << 16];

constexpr std::size_t kShownTokenLimit = 40;

// --- Putting the lines together ---

void Append(std::string_view text) {
  const std::size_t room = kExplanationCapacity - gExplanationLength;
  const std::size_t count = text.size() < room ? text.size() : room;
  std::memcpy(gExplanation + gExplanationLength, text.data(), count);
  gExplanationLength += count;
}

// Text as typed or read: control bytes as '?', cut after limit bytes with "...".
void AppendShown(std::string_view text, std::size_t limit) {
  const bool cut = text.size() > limit;
  if (cut) text = text.substr(0, limit - 3);
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    Append(byte < 32 || byte == 127 ? std::string_view("?") : std::string_view(&c, 1));
  }
  if (cut) Append("...");
}

void AppendNumber(unsigned long long value) {
  char digits[24];
  Append(std::string_view(digits, AppendDecimal(value, digits, 0)));
}

void EndExplanationLine() { Append("\r\n"); }

void Begin() {
  gExplanationLength = 0;
  gPrepared = true;
}

// "il file "NAME"", or the console channel's own name.
void AppendChannelPhrase(const TextChannel& channel) {
  if (channel.kind == ChannelKind::ConsoleInput) return Append("lo standard input");
  if (channel.kind == ChannelKind::ConsoleOutput) return Append("lo standard output");
  Append("il file \"");
  Append(channel.shownName);
  Append("\"");
}

// The line (from 1) of the last byte taken from a file being read, found by
// reading the file again from its start up to that byte; 0 when the channel
// is no file that can be read so (the console, a pipe).
unsigned long long LineReached(const TextChannel& channel) {
  if (channel.kind != ChannelKind::FileInput) return 0;
  const long long after = DescriptorOffset(channel.fd);
  if (after < 0) return 0;
  const long long taken = after - static_cast<long long>(channel.end - channel.begin);
  // The line feeds before the last byte taken: that byte may be its own line's end.
  const long long before = taken > 0 ? taken - 1 : 0;
  unsigned long long lineFeeds = 0;
  long long at = 0;
  while (at < before) {
    const std::size_t want = before - at < static_cast<long long>(sizeof gCountingBuffer)
                                 ? static_cast<std::size_t>(before - at)
                                 : sizeof gCountingBuffer;
    const long long got = ReadBytesAt(channel.fd, static_cast<std::uint64_t>(at), gCountingBuffer, want);
    if (got <= 0) return 0;
    for (long long i = 0; i < got; ++i) lineFeeds += gCountingBuffer[i] == '\n';
    at += got;
  }
  return lineFeeds + 1;
}

// Where the run was: " (file "NAME", riga N)" for a file being read, or
// " (risposta a "PROMPT")" at the console; nothing when neither is known. A
// fault of the arithmetic comes after the reading of its values: its place
// in a file is the line read last ("letto fino alla riga N").
void AppendPlace(bool readUpTo = false) {
  const TextChannel* file = gActivity.file;
  if (file != nullptr && file->kind == ChannelKind::FileInput) {
    Append(" (file \"");
    Append(file->shownName);
    Append("\"");
    const unsigned long long line =
        gActivity.line != nullptr && *gActivity.line > 0 ? static_cast<unsigned long long>(*gActivity.line)
                                                          : LineReached(*file);
    if (line > 0) {
      Append(readUpTo ? ", letto fino alla riga " : ", riga ");
      AppendNumber(line);
    }
    Append(")");
    return;
  }
  if (file != nullptr && file->kind == ChannelKind::ConsoleInput && gActivity.prompt.empty()) {
    Append(" (standard input)");
    return;
  }
  std::string_view prompt = gActivity.prompt;
  while (!prompt.empty() && prompt.back() == ' ') prompt.remove_suffix(1);
  if (prompt.empty()) return;
  Append(" (risposta a \"");
  Append(prompt);
  Append("\")");
}

// An empty token: no number where one belongs. Unknown: a stop with 106 and no token given.
void PrepareMalformedNumber(std::string_view token, bool unknown = false) {
  Begin();
  if (unknown) {
    Append("Numero non valido");
  } else if (token.empty()) {
    Append("Manca un numero valido");
  } else {
    Append("Il valore \"");
    AppendShown(token, kShownTokenLimit);
    Append("\" non si legge come numero");
  }
  AppendPlace();
  Append(".");
  EndExplanationLine();
  if (token.empty() && !unknown) {
    // No token at all: a value line of a drawing left empty.
    Append("Dopo il codice di una coordinata serve una riga con il suo numero, col punto decimale.");
  } else if (token.find(',') != std::string_view::npos) {
    Append("I numeri vanno scritti con il punto decimale, non con la virgola: 12.5, non 12,5.");
  } else {
    Append("Un numero si scrive con le cifre, al piu' un punto decimale e, se serve, un esponente: "
           "120, -0.5, 1.5e-3.");
  }
  EndExplanationLine();
}

void PrepareNumberBeyondRange(std::string_view token) {
  Begin();
  Append("Il numero \"");
  AppendShown(token, kShownTokenLimit);
  Append("\" supera il massimo trattato, circa 1.19e4932");
  AppendPlace();
  Append(".");
  EndExplanationLine();
  Append("Usare un numero di grandezza minore.");
  EndExplanationLine();
}

// A fault of the arithmetic itself: the kind of fault and what was being computed.
void PrepareFloatingPointFault(int errorNumber) {
  Begin();
  switch (errorNumber) {
    case 200:
      Append("Divisione per zero");
      break;
    case 205:
      Append("Un risultato supera il massimo trattato (circa 1.19e4932)");
      break;
    default:
      Append("Operazione non valida (come 0/0, o infinito meno infinito)");
      break;
  }
  if (gActivity.computation.empty()) {
    Append(" nel calcolo");
  } else {
    Append(" durante ");
    Append(gActivity.computation);
  }
  AppendPlace(true);
  Append(".");
  EndExplanationLine();
  if (gMissingPromptLength > 0) {
    // The computation's advice assumes that the user gave every answer.
    Append("Le risposte sono finite prima della fine del dialogo, dalla risposta a \"");
    Append(std::string_view(gMissingPrompt, gMissingPromptLength));
    Append("\" in poi: ogni numero mancante vale 0.");
    EndExplanationLine();
  } else if (!gActivity.advice.empty()) {
    Append(gActivity.advice);
    EndExplanationLine();
  }
}

// What to do about a refusal of the system, where something can be said.
std::string_view AdviceForFileError(FileOperation operation, int error) {
  if (operation == FileOperation::Keep) {
    return "Quel file non e' stato scritto da questo programma e resta com'era: spostarlo o rinominarlo, "
           "poi avviare di nuovo il programma.";
  }
  const bool reading = operation == FileOperation::Open || operation == FileOperation::Read;
  switch (error) {
    case ENOENT:
      return reading ? "Controllare il nome, estensione compresa: un nome senza cartella indica la cartella corrente."
                     : "La cartella indicata nel nome non esiste: crearla, o usare un'altra cartella.";
    case EISDIR:
      return reading ? "Il nome indica una cartella: scrivere il nome di un file."
                     : "Una cartella ha questo nome: usare un altro nome, o un'altra cartella.";
    case EACCES:
    case EPERM:
      return "Mancano i permessi: cambiarli, o usare un'altra cartella.";
    case ENOSPC:
    case EDQUOT:
      return "Lo spazio sul disco non basta: liberarne, o scrivere su un altro disco.";
    case EROFS:
      return "Il disco accetta solo letture: usare un'altra cartella.";
    case EPIPE:
      return "Chi leggeva l'uscita del programma ha chiuso prima della fine.";
    case EBADF:
      return "Avviare il programma con lo standard input e lo standard output aperti (senza <&- o >&-).";
    case EFBIG:
      return "Il file supera la grandezza massima concessa (ulimit -f): alzare il limite, o scrivere un file minore.";
    case ENAMETOOLONG:
      return "Accorciare il nome: il sistema non lo accetta di questa lunghezza.";
    default:
      return {};
  }
}

// Italian words for the errors of the system that an open, a read, a write,
// a close, a rename or a link can give; empty for the rest.
std::string_view ItalianSystemMessage(int error) {
  switch (error) {
    case ENOENT:
      return "il file o una cartella del nome non esiste";
    case EACCES:
      return "permesso negato";
    case EPERM:
      return "operazione non permessa";
    case EISDIR:
      return "il nome indica una cartella";
    case ENOTDIR:
      return "una parte del percorso non e' una cartella";
    case ENOSPC:
      return "spazio esaurito sul disco";
    case EDQUOT:
      return "quota del disco esaurita";
    case EFBIG:
      return "il file supera la grandezza massima concessa";
    case EROFS:
      return "il disco accetta solo letture";
    case ENAMETOOLONG:
      return "nome troppo lungo";
    case EMFILE:
      return "troppi file aperti";
    case ENFILE:
      return "troppi file aperti nel sistema";
    case EBADF:
      return "canale chiuso (descrittore di file non valido)";
    case EPIPE:
      return "nessuno legge piu' il canale (pipe chiusa)";
    case EIO:
      return "errore di lettura o scrittura sul dispositivo";
    case EINVAL:
      return "operazione non valida per questo file";
    case ELOOP:
      return "troppi collegamenti simbolici nel percorso";
    case ETXTBSY:
      return "il file e' un programma in esecuzione";
    case EBUSY:
      return "il file o il dispositivo e' occupato";
    case EAGAIN:
      return "il canale non e' pronto (modo non bloccante)";
    case ENXIO:
      return "il dispositivo non esiste o non e' collegato";
    case ENODEV:
      return "il dispositivo non consente questa operazione";
    case EOVERFLOW:
      return "il file e' troppo grande per questa operazione";
    case ESPIPE:
      return "il canale non consente di spostarsi al suo interno";
    case EINTR:
      return "operazione interrotta da un segnale";
    case ENOMEM:
      return "memoria esaurita";
    case EEXIST:
      return "il file esiste gia'";
    case EXDEV:
      return "i due nomi sono su dischi diversi";
    case EMLINK:
      return "troppi collegamenti al file";
    case ESTALE:
      return "il file del disco di rete non e' piu' valido";
    case ETIMEDOUT:
      return "tempo scaduto";
    case ECONNRESET:
      return "collegamento chiuso dall'altra parte";
    case ENOTCONN:
      return "il canale non e' collegato";
    case EOPNOTSUPP:
      return "operazione non supportata dal disco";
    case EUCLEAN:
      return "la struttura del disco e' danneggiata";
    default:
      return {};
  }
}

// The system's message for error: its Italian words, else the error's
// symbolic name, which keeps the number beside it unless the sentence has
// given it already.
void AppendSystemMessage(int error, bool numberGiven) {
  const std::string_view words = ItalianSystemMessage(error);
  if (!words.empty()) return Append(words);
  Append("errore del sistema");
  const char* symbol = strerrorname_np(error);
  if (symbol != nullptr) {
    Append(" ");
    Append(symbol);
  }
  if (numberGiven) return;
  Append(" (errore ");
  AppendNumber(static_cast<unsigned>(error));
  Append(")");
}

void PrepareFileError(FileOperation operation) {
  switch (operation) {
    case FileOperation::Open:
      Append("Impossibile aprire ");
      break;
    case FileOperation::Create:
      Append("Impossibile creare ");
      break;
    case FileOperation::Read:
      Append("Impossibile leggere ");
      break;
    case FileOperation::Write:
      Append("Impossibile scrivere ");
      break;
    case FileOperation::Keep:
      Append("Impossibile conservare ");
      break;
  }
}

void FinishFileError(FileOperation operation, int error) {
  Append(": ");
  AppendSystemMessage(error, false);
  Append(".");
  EndExplanationLine();
  const std::string_view advice = AdviceForFileError(operation, error);
  if (!advice.empty()) {
    Append(advice);
    EndExplanationLine();
  }
}

}  // namespace

void ShowChannelName(std::string_view name, char (&shown)[kShownNameCapacity]) {
  constexpr std::size_t kRoom = kShownNameCapacity - 1;
  constexpr std::size_t kHead = 30;  // then "...", then the end of the name, where the file's own name is
  std::size_t length = 0;
  const auto put = [&](std::string_view text) {
    for (const char c : text) {
      const unsigned char byte = static_cast<unsigned char>(c);
      shown[length++] = byte < 32 || byte == 127 ? '?' : c;
    }
  };
  if (name.size() <= kRoom) {
    put(name);
  } else {
    put(name.substr(0, kHead));
    put("...");
    put(name.substr(name.size() - (kRoom - kHead - 3)));
  }
  shown[length] = '\0';
}

std::string ShownFileName(std::string_view name) {
  char shown[kShownNameCapacity];
  ShowChannelName(name, shown);
  return shown;
}

void NoteNumberBeingConverted(std::string_view token) { gNumberBeingConverted = token; }

void NoteAnswerMissing(const TextChannel& channel) {
  if (gMissingPromptLength > 0 || gActivity.file != &channel || channel.kind != ChannelKind::ConsoleInput) return;
  std::string_view prompt = gActivity.prompt;
  while (!prompt.empty() && prompt.back() == ' ') prompt.remove_suffix(1);
  gMissingPromptLength = prompt.size() < kMissingPromptCapacity ? prompt.size() : kMissingPromptCapacity;
  std::memcpy(gMissingPrompt, prompt.data(), gMissingPromptLength);
}

bool ConsoleAnswerMissing() { return gMissingPromptLength > 0; }

void SetStopActivity(const StopActivity& activity) { gActivity = activity; }

void SetStopExplanationDescriptor(int fd) { gExplanationDescriptor = fd; }

void ExplainMalformedNumber(std::string_view token) { PrepareMalformedNumber(token); }

void ExplainNumberBeyondRange(std::string_view token) { PrepareNumberBeyondRange(token); }

void ExplainFileError(FileOperation operation, std::string_view name, int error) {
  Begin();
  PrepareFileError(operation);
  if (name.empty()) {
    Append(operation == FileOperation::Open || operation == FileOperation::Read ? "lo standard input"
                                                                                 : "lo standard output");
  } else {
    char shown[kShownNameCapacity];
    ShowChannelName(name, shown);
    Append("il file \"");
    Append(shown);
    Append("\"");
  }
  FinishFileError(operation, error);
}

void ExplainChannelError(FileOperation operation, const TextChannel& channel, int error) {
  Begin();
  PrepareFileError(operation);
  AppendChannelPhrase(channel);
  FinishFileError(operation, error);
}

void ExplainWorkingFolderError(std::string_view name, int error) {
  Begin();
  PrepareFileError(FileOperation::Create);
  char shown[kShownNameCapacity];
  ShowChannelName(name, shown);
  Append("il file \"");
  Append(shown);
  Append("\" nella cartella corrente: ");
  AppendSystemMessage(error, false);
  Append(".");
  EndExplanationLine();
  const bool refused = error == EACCES || error == EPERM || error == EROFS;
  const std::string_view advice =
      refused ? "Il programma scrive i suoi file nella cartella da cui parte: avviarlo da una cartella in cui "
                "possa scrivere."
              : AdviceForFileError(FileOperation::Create, error);
  if (!advice.empty()) {
    Append(advice);
    EndExplanationLine();
  }
}

void WriteKeptFileNotice(const TextChannel& channel) {
  // Its own buffer: the explanation of a stop may be prepared already.
  static char notice[3 * kShownNameCapacity + 128];
  std::size_t length = 0;
  const auto put = [&](std::string_view text) {
    const std::size_t count = text.size() < sizeof notice - length ? text.size() : sizeof notice - length;
    std::memcpy(notice + length, text.data(), count);
    length += count;
  };
  char kept[kShownNameCapacity];
  ShowChannelName(channel.keptName, kept);
  put("Il file \"");
  put(channel.shownName);
  put("\" non e' stato scritto da questo programma: resta com'era, col nome \"");
  put(kept);
  put("\".\r\n");
  WriteQuietly(gExplanationDescriptor, notice, length);
}

void ExplainInOwnWords(std::string_view what, std::string_view advice) {
  Begin();
  Append(what);
  EndExplanationLine();
  if (!advice.empty()) {
    Append(advice);
    EndExplanationLine();
  }
}

void WriteStopExplanation(int errorNumber) {
  if (!gPrepared) {
    const bool arithmetic = errorNumber == 200 || errorNumber == 205 || errorNumber == 207;
    if (errorNumber == 205 && !gNumberBeingConverted.empty()) {
      PrepareNumberBeyondRange(gNumberBeingConverted);  // the conversion itself overflowed
    } else if (arithmetic) {
      PrepareFloatingPointFault(errorNumber);
    } else if (errorNumber == 106) {
      PrepareMalformedNumber({}, true);
    } else {
      // A stop without details: its number and the system's message for it.
      Begin();
      Append("Arresto per l'errore ");
      AppendNumber(static_cast<unsigned>(errorNumber));
      if (!ItalianSystemMessage(errorNumber).empty() || strerrorname_np(errorNumber) != nullptr) {
        Append(": ");
        AppendSystemMessage(errorNumber, true);
      }
      Append(".");
      EndExplanationLine();
    }
  }
  WriteQuietly(gExplanationDescriptor, gExplanation, gExplanationLength);
  gPrepared = false;
  gExplanationLength = 0;
  gNumberBeingConverted = {};
}
