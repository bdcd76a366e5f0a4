// Files and the console as channels: what a failure of the system means
// for each operation, and the channel's record filled in.
#include "text/file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/floor.h"
#include "text/stop.h"
#include "text/system.h"

namespace {

void OpenChannel(int fd, ChannelKind kind, const std::string& name, TextChannel& channel) {
  ForgetOpenOutput(channel);
  ShowChannelName(name, channel.shownName);
  channel.temporaryName[0] = '\0';
  channel.replacedName[0] = '\0';
  channel.keptName[0] = '\0';
  channel.ownStart = nullptr;
  channel.ownStartLength = 0;
  channel.kind = kind;
  channel.fd = fd;
  channel.endOfInput = false;
  channel.everyLine = kind == ChannelKind::ConsoleOutput && IsTerminal(fd);
  channel.begin = 0;
  channel.end = 0;
  if (IsOutput(kind)) RememberOpenOutput(channel);
}

// A name holding a zero byte names no file the system could open.
void RequireFileName(const std::string& name, FileOperation operation) {
  // The system calls take c_str(), which ends at the first zero byte: a name of "a", zero, "b"
  // would otherwise open the file "a".
  if (name.find('\0') != std::string::npos) StopAtFileError(operation, name, ENOENT);
}

// The identity of the file name leads to, the empty name standing for
// standard output; false when there is none.
bool IdentifyTarget(const std::string& name, FileIdentity& identity) {
  return (name.empty() ? IdentifyDescriptor(STDOUT_FILENO, identity) : IdentifyFileName(name.c_str(), identity)) == 0;
}

// Makes the new file beside path that takes the name path at its close or at
// a stop, the channel showing name; target, when given, is the file it
// replaces, whose owner and mode it takes. The error of the creation, with
// nothing made.
int MakeReplacingFile(const std::string& name, const char* path, TextChannel& channel, const NameTarget* target) {
  SetUpOutputStops();
  RequireFileName(name, FileOperation::Create);
  const std::size_t length = std::strlen(path);
  if (length >= kReplacedNameRoom) StopAtFileError(FileOperation::Create, name, ENAMETOOLONG);
  if (IsFolderName(path)) StopAtFileError(FileOperation::Create, name, EISDIR);
  SetUpInterruptionStops();
  char temporary[kReplacedNameRoom + 32];
  int fd;
  HoldInterruptions();
  const int error = CreateFileBeside(path, temporary, sizeof temporary, fd);
  if (error != 0) {
    ReleaseInterruptions();
    return error;
  }
  if (target != nullptr) MatchFileOwner(fd, *target);
  OpenChannel(fd, ChannelKind::FileOutput, name, channel);
  std::memcpy(channel.temporaryName, temporary, std::strlen(temporary) + 1);
  std::memcpy(channel.replacedName, path, length + 1);
  ReleaseInterruptions();
  return 0;
}

}  // namespace

void OpenConsole(Console& console) {
  HoldClosedStandardDescriptors();
  SetUpOutputStops();
  OpenChannel(STDIN_FILENO, ChannelKind::ConsoleInput, "", console.input);
  OpenChannel(STDOUT_FILENO, ChannelKind::ConsoleOutput, "", console.output);
}

// The kind decides who owns fd: CloseTextFile closes it for FileInput and FileOutput, and leaves
// it open for the console kinds.
void AttachDescriptor(int fd, ChannelKind kind, TextChannel& channel) {
  SetUpOutputStops();
  OpenChannel(fd, kind, "", channel);
}

void OpenForReading(const std::string& name, TextChannel& channel) {
  if (name.empty()) {
    OpenChannel(STDIN_FILENO, ChannelKind::ConsoleInput, name, channel);
    return;
  }
  RequireFileName(name, FileOperation::Open);
  int fd;
  const int error = OpenFileForReading(name.c_str(), fd);
  if (error != 0) StopAtFileError(FileOperation::Open, name, error);
  OpenChannel(fd, ChannelKind::FileInput, name, channel);
}

void RequireReadableFile(const std::string& name) {
  if (name.empty()) return;
  RequireFileName(name, FileOperation::Open);
  const int error = ProbeFileForReading(name.c_str());
  if (error != 0) StopAtFileError(FileOperation::Open, name, error);
}

void CreateForWriting(const std::string& name, TextChannel& channel) {
  SetUpOutputStops();
  if (name.empty()) {
    OpenChannel(STDOUT_FILENO, ChannelKind::ConsoleOutput, name, channel);
    return;
  }
  RequireFileName(name, FileOperation::Create);
  int fd;
  const int error = CreateFileForWriting(name.c_str(), fd);
  if (error != 0) StopAtFileError(FileOperation::Create, name, error);
  OpenChannel(fd, ChannelKind::FileOutput, name, channel);
}

void CreateReplacing(const std::string& name, TextChannel& channel) {
  const int error = MakeReplacingFile(name, name.c_str(), channel, nullptr);
  if (error != 0) StopAtFileError(FileOperation::Create, name, error);
}

void CreateOwnFile(const std::string& name, std::string_view ownStart, TextChannel& channel) {
  const int error = MakeReplacingFile(name, name.c_str(), channel, nullptr);
  if (error != 0) StopAtWorkingFolderError(name, error);
  channel.ownStart = ownStart.data();
  channel.ownStartLength = ownStart.size();
}

void CreateOutputReplacing(const std::string& name, TextChannel& channel) {
  if (name.empty()) return CreateForWriting(name, channel);
  RequireFileName(name, FileOperation::Create);
  char path[kReplacedNameRoom];
  NameTarget target;
  int error = FindNameTarget(name.c_str(), path, sizeof path, target);
  if (error != 0) StopAtFileError(FileOperation::Create, name, error);
  // A device or a FIFO holds no file to lose: it is written through. A file
  // that may not be written is refused, as its creation would be.
  if (target.exists && !target.regular) return CreateForWriting(name, channel);
  if (target.exists && !target.writable) StopAtFileError(FileOperation::Create, name, EACCES);
  error = MakeReplacingFile(name, path, channel, target.exists ? &target : nullptr);
  // A folder that takes no new file may still let its files be written.
  if ((error == EACCES || error == EPERM) && target.exists) return CreateForWriting(name, channel);
  if (error != 0) StopAtFileError(FileOperation::Create, name, error);
}

// Compares device and inode, so another spelling of the path or a link to the same file is
// recognised too. A character device is exempt, because a terminal serves as input and output at
// once.
bool NamesConsoleInput(const std::string& name) {
  FileIdentity source;
  if (IdentifyDescriptor(STDIN_FILENO, source) != 0 || source.characterDevice) return false;
  FileIdentity target;
  if (!IdentifyTarget(name, target)) return false;
  return source.device == target.device && source.inode == target.inode;
}

// Works like NamesConsoleInput but makes no exception for character devices, and stops when the
// channel's own descriptor cannot be identified.
bool NamesChannelFile(const std::string& name, const TextChannel& channel) {
  if (channel.kind == ChannelKind::Closed) RunTimeStop(EBADF);
  FileIdentity source;
  const int error = IdentifyDescriptor(channel.fd, source);
  if (error != 0) StopAtChannelError(FileOperation::Read, channel, error);
  FileIdentity target;
  if (!IdentifyTarget(name, target)) return false;  // no such file yet
  return source.device == target.device && source.inode == target.inode;
}

bool NamesSameFile(const std::string& name, const std::string& other) {
  FileIdentity first;
  FileIdentity second;
  if (!IdentifyTarget(name, first) || !IdentifyTarget(other, second)) return false;
  return first.device == second.device && first.inode == second.inode;
}

void CloseTextFile(TextChannel& channel) {
  if (channel.kind == ChannelKind::Closed) RunTimeStop(EBADF);
  if (IsOutput(channel.kind)) WritePending(channel);
  // From leaving the table of open outputs to taking its name, the new file
  // of CreateReplacing is out of an interruption's reach: the interruption
  // waits, so that the old file or the new one has the name, and no other.
  const bool replacing = channel.replacedName[0] != '\0';
  if (replacing) HoldInterruptions();
  ForgetOpenOutput(channel);
  const bool ownsDescriptor = channel.kind == ChannelKind::FileInput || channel.kind == ChannelKind::FileOutput;
  const FileOperation operation = IsOutput(channel.kind) ? FileOperation::Write : FileOperation::Read;
  const int fd = channel.fd;
  channel.kind = ChannelKind::Closed;
  channel.begin = 0;
  channel.end = 0;
  channel.endOfInput = false;
  channel.everyLine = false;
  const int closeError = ownsDescriptor ? CloseDescriptor(fd) : 0;
  if (replacing) {
    // A file whose close fails may not hold what was written: it replaces nothing.
    if (closeError != 0) StopAtOutputFailure(channel, closeError);
    bool keepFailed = false;
    const int nameError = GiveReplacingFileItsName(channel, keepFailed);
    if (nameError != 0) StopAtChannelError(keepFailed ? FileOperation::Keep : FileOperation::Write, channel, nameError);
    ReleaseInterruptions();
  }
  if (closeError != 0) StopAtChannelError(operation, channel, closeError);
}

bool IsRegularFile(const TextChannel& input, std::uint64_t& size) {
  RequireInput(input);
  return IsRegularFileDescriptor(input.fd, size);
}

// The descriptor stands past everything buffered, so the unread bytes are taken off: at 262144
// with 261144 unread, the reader is at 1000.
std::uint64_t ReadOffset(const TextChannel& input) {
  RequireInput(input);
  const long long at = DescriptorOffset(input.fd);
  if (at < 0) StopAtChannelError(FileOperation::Read, input, static_cast<int>(-at));
  return static_cast<std::uint64_t>(at) - (input.end - input.begin);
}

void ReadOnFrom(std::uint64_t offset, TextChannel& input) {
  RequireInput(input);
  const int error = MoveDescriptorTo(input.fd, offset);
  if (error != 0) StopAtChannelError(FileOperation::Read, input, error);
  // The buffered bytes belong to the old position and are dropped, but only once the move has
  // succeeded. Clearing endOfInput lets Refill read again after an earlier end.
  input.begin = 0;
  input.end = 0;
  input.endOfInput = false;
}

// Leaves the channel's buffer and position fields alone, and hands the result back as it is
// instead of stopping.
long long ReadFileBytesAt(const TextChannel& input, std::uint64_t offset, char* out, std::size_t count) {
  return ReadBytesAt(input.fd, offset, out, count);
}

bool WritesRegularFile(const TextChannel& output) {
  RequireOutput(output);
  std::uint64_t size = 0;
  return IsRegularFileDescriptor(output.fd, size);
}

// The mirror of ReadOffset: pending bytes have not reached the descriptor, so they are added. At
// 5000 with 120 pending, the next byte written belongs at 5120.
std::uint64_t WriteOffset(const TextChannel& output) {
  RequireOutput(output);
  const long long at = DescriptorOffset(output.fd);
  if (at < 0) StopAtChannelError(FileOperation::Write, output, static_cast<int>(-at));
  return static_cast<std::uint64_t>(at) + (output.end - output.begin);
}

void WriteFileBytesAt(TextChannel& output, std::uint64_t offset, const char* data, std::size_t count) {
  FlushOutput(output);
  const int error = WriteBytesAt(output.fd, offset, data, count);
  if (error != 0) StopAtOutputFailure(output, error);
}
