// Files and the console as channels: opening, replacing, closing, and the
// reads at an offset of the work shared among threads.
//
// Conventions
// - Names come as the user gave them: the empty name stands for the
//   console (standard input for reading, standard output for writing), and
//   names of any length are passed to the system as they are.
// - A failed open, create or close stops the run with the low 8 bits of the
//   system's error number, naming the file; nothing is returned as an error
//   code. A name holding a zero byte names no file (2, ENOENT).
// - Every procedure that opens an output (OpenConsole, AttachDescriptor,
//   CreateForWriting, CreateReplacing, CreateOutputReplacing, CreateOwnFile)
//   enters it in the table of open outputs, and makes the process ignore
//   SIGPIPE and SIGXFSZ and stop with 12 when an allocation fails (see
//   text/stop.h).
// - A file made to replace a name is written beside it and takes the name at
//   CloseTextFile, whole. At a stop it takes the name too, with the lines
//   written so far: a stop never loses what was written, whether it comes
//   from the arithmetic, a malformed number, a failed read, memory, or a
//   failed write of another file. Only a failure of the file itself (a write,
//   its close or its rename: a full disk, EIO, EFBIG) removes it, so that a
//   file that may not be whole never replaces an older one; and so does an
//   interruption (SIGINT, SIGTERM, SIGHUP, SIGQUIT). Either way the older file
//   keeps its name and its bytes, and no new file is left beside it.
// - The system is reached only through text/system.h, inside the floor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/channel.h"

/// Makes the two channels the console's standard input and standard output
/// (written out at every line end when it is a terminal). A standard
/// descriptor closed at start keeps its number, held by one that refuses its
/// use as the closed one did, so that no file opened later takes it.
void OpenConsole(Console& console);

/// Makes channel a channel of the given kind over an open descriptor (a pipe,
/// a temporary file, standard error). CloseTextFile closes fd for the File kinds.
void AttachDescriptor(int fd, ChannelKind kind, TextChannel& channel);

/// True when name, opened for writing, would write into the file that the
/// channel reads or writes: the same device and inode, whatever the path (a
/// relative one, through "." or "..", a symbolic or a hard link). The empty
/// name stands for standard output. False when no file of that name exists.
bool NamesChannelFile(const std::string& name, const TextChannel& channel);

/// Opens an existing file for reading. A folder fails with 21 (EISDIR).
void OpenForReading(const std::string& name, TextChannel& channel);

/// Stops as OpenForReading would when name cannot be opened for reading (no
/// such file, no permission, a folder), without opening it; the empty name,
/// standard input, always can.
void RequireReadableFile(const std::string& name);

/// True when name, opened for writing, would write into the file that other
/// names: the same device and inode, whatever the paths. The empty name
/// stands for standard output. False when either names no file.
bool NamesSameFile(const std::string& name, const std::string& other);

/// True when name, opened for writing, would write into the file or pipe that
/// standard input reads: the same device and inode. A character device (a
/// terminal, /dev/null) holds no answers that writing could destroy, and is
/// never counted. False when no file of that name exists.
bool NamesConsoleInput(const std::string& name);

/// Creates or empties a file for writing, where the name leads, symbolic
/// links followed; standard output for the empty name then receives the
/// lines as console output does.
void CreateForWriting(const std::string& name, TextChannel& channel);

/// Creates a new file in the folder of name, which takes that name when it is
/// closed, by CloseTextFile or at a stop (see the conventions): whatever had
/// the name before (a file, a symbolic link, a FIFO) is replaced, not written
/// through, and a reader of the name sees either the old file or the new one
/// whole. A name held by a folder stops with 21 (EISDIR) before anything is
/// created; a name of kReplacedNameRoom characters or more stops with 36
/// (ENAMETOOLONG).
void CreateReplacing(const std::string& name, TextChannel& channel);

/// CreateReplacing for one of the program's own files in the working folder
/// (the report, the construction drawing), every version of which begins
/// with the bytes ownStart (which must stay where they are). When it takes
/// its name, an existing regular file of that name that neither begins so
/// nor is a beginning of ownStart (an empty file, a stopped one) is a file of
/// the user's: it is kept under a free name beside it (NAME.orig, then
/// NAME.orig.2, ...; channel.keptName holds it until the channel opens
/// again), and standard error says so first. A keep that fails stops with its
/// error at the close, the old file left as it was. A folder that takes no
/// new file stops with an explanation that says to start the program in a
/// folder where it may write.
void CreateOwnFile(const std::string& name, std::string_view ownStart, TextChannel& channel);

/// Creates a file for writing where the name leads, as CreateForWriting
/// does, but keeping what it replaces until it is whole: a regular file, or
/// nothing, is replaced by a file of CreateReplacing made beside the file the
/// name leads to (symbolic links followed), which takes that file's owner and
/// permissions. A name that leads to a device or a FIFO is written through,
/// and the empty name is standard output, as with CreateForWriting; so is a
/// file in a folder that takes no new file, when the file itself may be
/// written. A file that may not be written stops with 13 (EACCES), as
/// creating it would.
void CreateOutputReplacing(const std::string& name, TextChannel& channel);

/// Writes out what is pending and closes the file; closes no descriptor for a
/// console channel or one opened with the empty name; a file of
/// CreateReplacing then takes its name, an interruption waiting meanwhile.
/// The channel is closed afterwards in every case.
void CloseTextFile(TextChannel& channel);

// --- An input file read in pieces, for work shared among threads ---

/// True, with its size, when the input channel reads a regular file (which
/// can be read at any offset); false for a pipe, a terminal or a device.
bool IsRegularFile(const TextChannel& input, std::uint64_t& size);

/// The offset in its regular file of the next byte the input channel gives.
std::uint64_t ReadOffset(const TextChannel& input);

/// Makes the input channel of a regular file give its bytes from offset on,
/// as if everything before had been read.
void ReadOnFrom(std::uint64_t offset, TextChannel& input);

/// Up to count bytes of the channel's regular file from offset, the channel
/// left as it is; returns the number read (short only at the end of the
/// file), or -1 when the system fails, which stops nothing: reading on from
/// there with the channel meets the failure again. Safe in any thread.
long long ReadFileBytesAt(const TextChannel& input, std::uint64_t offset, char* out, std::size_t count);

// --- An output file written again where it was written before ---

/// True when the output channel writes a regular file, which can be written
/// at any offset; false for a pipe, a terminal or a device.
bool WritesRegularFile(const TextChannel& output);

/// The offset in its regular file of the next byte the output channel writes.
std::uint64_t WriteOffset(const TextChannel& output);

/// Writes count bytes over those at offset of the output channel's regular
/// file, what is pending written out first; a failure stops the run as a
/// failed write does.
void WriteFileBytesAt(TextChannel& output, std::uint64_t offset, const char* data, std::size_t count);
