// Inside the text floor: the system behind one small face. Every call that
// the floor makes to the system for a file (open, create, read, write, close,
// rename, stat, offsets) is here; the rest of the floor calls these.
//
// Conventions
// - Nothing here stops the run: a failure is given back as an error number
//   (errno), 0 for success, and the caller decides what it means.
// - A call interrupted by a signal is made again, except close, which has
//   released the descriptor already on this system.
// - Every procedure is async-signal-safe (system calls and byte copies only),
//   so that a stop, which may run in the SIGFPE handler, can use them.
// - Names are zero-ended texts passed to the system as they are.
#pragma once

#include <cstddef>
#include <cstdint>

/// Opens an existing file for reading into fd; EISDIR for a folder, which
/// opens on this system but holds no text (its descriptor is closed again).
int OpenFileForReading(const char* name, int& fd);

/// What OpenFileForReading would give for name, without opening it (a FIFO
/// opened and closed again would leave its writer without a reader): the
/// error of finding it, EISDIR for a folder, the error of the access test
/// for reading by the effective user, or 0.
int ProbeFileForReading(const char* name);

/// Creates or empties a file for writing into fd, symbolic links followed.
int CreateFileForWriting(const char* name, int& fd);

/// True when name is held by a folder itself (a symbolic link is not followed).
bool IsFolderName(const char* name);

/// Creates a new file of this process's own beside name, in the same folder,
/// so that a rename stays on one file system: name ".PID-N.tmp" for the first
/// N from 0 that is free, never through a link someone left under that name
/// (a file's own name too long to take the ending is cut short in it). Its
/// name goes into temporary (room for room bytes); its descriptor into fd.
int CreateFileBeside(const char* name, char* temporary, std::size_t room, int& fd);

/// What a name to write leads to, symbolic links followed.
struct NameTarget {
  bool exists;    // a file of any kind is there
  bool regular;   // a regular file
  bool writable;  // the process may write into it
  unsigned mode;  // its permission bits
  unsigned owner, group;
};

/// The file name leads to; path (room bytes) receives name, or for a
/// symbolic link that leads to a file, that file's own path. A name that
/// leads nowhere is no error (exists is false).
int FindNameTarget(const char* name, char* path, std::size_t room, NameTarget& target);

/// Gives the file of fd the owner and permission bits of target, as far as
/// the system lets it, without a word when it does not.
void MatchFileOwner(int fd, const NameTarget& target);

/// True when name holds a regular file (a symbolic link is not followed) that
/// neither begins with the length bytes at start nor is a beginning of them,
/// or one that cannot be read to tell; false for no file, an empty one, a
/// link, a FIFO or a folder.
bool HoldsForeignFile(const char* name, const char* start, std::size_t length);

/// Gives the file name a second name beside it, never replacing a file:
/// name ".orig", or name ".orig.N" for the first N from 2 that is free, into
/// kept (room bytes). A hard link; where the file system has none, the file
/// moves to the new name, and name is free. The error of the last attempt.
int KeepFileBeside(const char* name, char* kept, std::size_t room);

/// Gives the file named temporary the name name, replacing whatever had it; a
/// file that cannot take the name is removed. The error of the rename.
int GiveFileName(const char* temporary, const char* name);

/// Removes the file name, without a word when it cannot.
void RemoveFileQuietly(const char* name);

/// Closes fd; the error of the close (an interruption counts as success).
int CloseDescriptor(int fd);

/// Reads up to count bytes from fd into out: the number read (0 at the end),
/// or minus the error number.
long long ReadSomeBytes(int fd, char* out, std::size_t count);

/// Writes up to count bytes from data to fd: the number written (0 when the
/// system writes nothing), or minus the error number.
long long WriteSomeBytes(int fd, const char* data, std::size_t count);

/// Writes every byte or gives up at the first failure, without a word: true
/// when every byte was written.
bool WriteQuietly(int fd, const char* data, std::size_t count);

/// Standard input, output or error closed at start: each gets a descriptor
/// of its own number that refuses its use with EBADF, as the closed one did
/// (/dev/null opened the other way), so that no file opened later takes the
/// number and receives what was meant for the console.
void HoldClosedStandardDescriptors();

/// True when fd is a terminal.
bool IsTerminal(int fd);

/// What tells one file from another, whatever the path that names it.
struct FileIdentity {
  std::uint64_t device;
  std::uint64_t inode;
  bool characterDevice;  // a terminal, /dev/null
};

/// The identity of the file fd reads or writes.
int IdentifyDescriptor(int fd, FileIdentity& identity);

/// The identity of the file name leads to, symbolic links followed; ENOENT
/// and the like when there is none.
int IdentifyFileName(const char* name, FileIdentity& identity);

/// True, with its size, when fd reads a regular file.
bool IsRegularFileDescriptor(int fd, std::uint64_t& size);

/// The offset of fd's next read, or minus the error number.
long long DescriptorOffset(int fd);

/// Makes fd's next read start at offset.
int MoveDescriptorTo(int fd, std::uint64_t offset);

/// Up to count bytes of fd's file from offset, fd's own offset left as it
/// is: the number read (short only at the end of the file), or -1 when the
/// system fails.
long long ReadBytesAt(int fd, std::uint64_t offset, char* out, std::size_t count);

/// Writes count bytes from data to fd's file at offset, fd's own offset left
/// as it is: 0, or the error number of the first failure.
int WriteBytesAt(int fd, std::uint64_t offset, const char* data, std::size_t count);
