// The system calls of the text floor for its files.
#include "text/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Copies text after at in out (room bytes, its zero kept); false when it does not fit.
bool AppendName(char* out, std::size_t room, std::size_t& at, const char* text) {
  // Needs at + length < room, so that the closing zero fits too: in a room of 8, seven characters
  // fit and eight do not. On false neither out nor at has changed.
  const std::size_t length = std::strlen(text);
  if (at + length >= room) return false;
  std::memcpy(out + at, text, length + 1);
  at += length;
  return true;
}

}  // namespace

// Use fd only when the result is 0; after EISDIR it still holds the number of a descriptor already
// closed.
int OpenFileForReading(const char* name, int& fd) {
  do {
    fd = open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat status {};
  if (fstat(fd, &status) != 0) return errno;
  if (S_ISDIR(status.st_mode)) {
    close(fd);
    return EISDIR;
  }
  return 0;
}

int ProbeFileForReading(const char* name) {
  struct stat status {};
  if (stat(name, &status) != 0) return errno;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  // AT_EACCESS tests with the effective user and group, as open does; the plain test would use the
  // real ones and could answer differently in a set-user-ID program.
  if (faccessat(AT_FDCWD, name, R_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

int CreateFileForWriting(const char* name, int& fd) {
  do {
    // O_TRUNC empties an existing file at once, before anything is written; 0666 is narrowed by
    // the process's umask.
    fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? errno : 0;
}

bool IsFolderName(const char* name) {
  struct stat status {};
  return lstat(name, &status) == 0 && S_ISDIR(status.st_mode);
}

int CreateFileBeside(const char* name, char* temporary, std::size_t room, int& fd) {
  // The file's own name and the ending must fit the system's limit for one name.
  constexpr std::size_t kEndingRoom = 32;
  const char* slash = std::strrchr(name, '/');
  const std::size_t own = std::strlen(slash != nullptr ? slash + 1 : name);
  // Cuts only the last part of the path, and the folder stays whole. With NAME_MAX 255, an own
  // name of 240 bytes gives cut 17 and keeps 223, which leaves 32 for the ending.
  const std::size_t cut = own + kEndingRoom > NAME_MAX ? own + kEndingRoom - NAME_MAX : 0;
  const int kept = static_cast<int>(std::strlen(name) - cut);
  // O_EXCL creates the file anew; another process's file of the same name is
  // left alone, and the next number tried.
  fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    std::snprintf(temporary, room, "%.*s.%ld-%u.tmp", kept, name, static_cast<long>(getpid()), attempt);
    fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // An interrupted open also moves on to the next number. A name already taken is an error only
    // from attempt 1000 on, so the loop ends.
    if (fd < 0 && errno != EINTR && (errno != EEXIST || attempt >= 1000)) return errno;
  }
  return 0;
}

int GiveFileName(const char* temporary, const char* name) {
  if (rename(temporary, name) == 0) return 0;
  // Saved first, because unlink may overwrite errno.
  const int error = errno;
  unlink(temporary);
  return error;
}

void RemoveFileQuietly(const char* name) { unlink(name); }

int FindNameTarget(const char* name, char* path, std::size_t room, NameTarget& target) {
  target = NameTarget{};
  std::size_t at = 0;
  struct stat status {};
  // A symbolic link that leads nowhere ends here as well, so path receives the link's own name.
  if (stat(name, &status) != 0) return AppendName(path, room, at, name) ? 0 : ENAMETOOLONG;
  target.exists = true;
  target.regular = S_ISREG(status.st_mode);
  // Only a refusal for lack of permission makes this false; another error of the test, such as
  // EROFS, leaves it true.
  target.writable = faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM);
  // Drops the file type and keeps the permission bits with set-user-ID, set-group-ID and sticky:
  // 0100644 becomes 0644.
  target.mode = status.st_mode & 07777;
  target.owner = status.st_uid;
  target.group = status.st_gid;
  struct stat link {};
  // Only a link in the last part of the name is resolved; a name reached through a linked folder
  // is given back as it was written.
  if (lstat(name, &link) != 0 || !S_ISLNK(link.st_mode)) return AppendName(path, room, at, name) ? 0 : ENAMETOOLONG;
  char resolved[PATH_MAX];
  if (realpath(name, resolved) == nullptr) return errno;
  return AppendName(path, room, at, resolved) ? 0 : ENAMETOOLONG;
}

void MatchFileOwner(int fd, const NameTarget& target) {
  // The owner first: a change of owner may clear bits that the mode then sets
  // again. One who may not give a file away may still give it the group.
  if (fchown(fd, target.owner, target.group) != 0) {
    // An owner of -1 leaves the owner as it is.
    const int groupOnly = fchown(fd, static_cast<uid_t>(-1), target.group);
    static_cast<void>(groupOnly);
  }
  fchmod(fd, target.mode);
}

bool HoldsForeignFile(const char* name, const char* start, std::size_t length) {
  struct stat status {};
  if (lstat(name, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  int fd;
  do {
    // The name may have changed hands since lstat: O_NOFOLLOW refuses a link with ELOOP, and
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno != ENOENT && errno != ELOOP;  // a file that cannot be read may be anything
  char first[256];
  // At most the first 256 bytes are compared, however long start is.
  if (length > sizeof first) length = sizeof first;
  // Anything that cannot be told (a failed fstat or read) counts as the user's.
  bool readable = fstat(fd, &status) == 0;
  if (readable && !S_ISREG(status.st_mode)) {  // replaced meanwhile by no file to lose
    close(fd);
    return false;
  }
  std::size_t have = 0;
  while (readable && have < length) {
    const ssize_t got = read(fd, first + have, length - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readable = false;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  close(fd);
  // Compares only the bytes the file had. Against "abcd", a file "ab" gives false and "abX" gives
  // true; an empty file compares zero bytes and gives false.
  return !readable || std::memcmp(first, start, have) != 0;
}

int KeepFileBeside(const char* name, char* kept, std::size_t room) {
  int error = EEXIST;
  for (unsigned n = 1; n <= 1000; ++n) {
    // Each turn builds the whole name anew from the start of kept.
    std::size_t at = 0;
    char number[8] = "";  // ".N", from the second name on
    if (n > 1) {
      number[0] = '.';
      std::size_t digits = 1;
      for (unsigned power = 1000; power > 0; power /= 10) {
        // Testing n against the power, not the digit against zero, skips leading zeros but keeps
        // inner ones: 105 skips 1000, then gives 1, 0 and 5, hence ".105".
        if (n >= power) number[digits++] = static_cast<char>('0' + n / power % 10);
      }
      number[digits] = '\0';
    }
    if (!AppendName(kept, room, at, name) || !AppendName(kept, room, at, ".orig") || !AppendName(kept, room, at, number)) {
      return ENAMETOOLONG;
    }
    // link fails with EEXIST rather than replace a file, so trying it is also the test for a free
    // name, with no gap between test and use.
    if (link(name, kept) == 0) return 0;
    error = errno;
    if (error == EEXIST) continue;
    if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != EXDEV) return error;
    // A file system without hard links: the file moves to the free name.
    if (renameat2(AT_FDCWD, name, AT_FDCWD, kept, RENAME_NOREPLACE) == 0) return 0;
    // RENAME_NOREPLACE keeps the same promise for the move: a name taken meanwhile gives EEXIST,
    // and the next number is tried.
    error = errno;
    if (error != EEXIST) return error;
  }
  return error;
}

int CloseDescriptor(int fd) { return close(fd) != 0 && errno != EINTR ? errno : 0; }

// One successful read is enough, so fewer than count bytes do not mean the end; only 0 does.
long long ReadSomeBytes(int fd, char* out, std::size_t count) {
  while (true) {
    const ssize_t got = read(fd, out, count);
    if (got >= 0) return got;
    if (errno != EINTR) return -errno;
  }
}

long long WriteSomeBytes(int fd, const char* data, std::size_t count) {
  while (true) {
    const ssize_t written = write(fd, data, count);
    if (written >= 0) return written;
    if (errno != EINTR) return -errno;
  }
}

bool WriteQuietly(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, data, count);
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes gives up too, since trying again might never end.
    if (written <= 0) return false;
    data += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// Goes upwards from 0 because open gives the lowest free number: with the lower ones in use or
// held, held normally equals fd and must stay open. The dup2 covers any other number.
void HoldClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

namespace {

FileIdentity IdentityOf(const struct stat& status) {
  // Device and inode belong together, as an inode number is unique only within its file system.
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), S_ISCHR(status.st_mode)};
}

}  // namespace

int IdentifyDescriptor(int fd, FileIdentity& identity) {
  struct stat status;
  if (fstat(fd, &status) != 0) return errno;
  identity = IdentityOf(status);
  return 0;
}

int IdentifyFileName(const char* name, FileIdentity& identity) {
  struct stat status;
  if (stat(name, &status) != 0) return errno;
  identity = IdentityOf(status);
  return 0;
}

// size is set only when the result is true.
bool IsRegularFileDescriptor(int fd, std::uint64_t& size) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

long long DescriptorOffset(int fd) {
  const off_t at = lseek(fd, 0, SEEK_CUR);
  // A descriptor without offsets, such as a pipe, gives -ESPIPE, which no valid offset can equal.
  return at < 0 ? -errno : static_cast<long long>(at);
}

int MoveDescriptorTo(int fd, std::uint64_t offset) {
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int WriteBytesAt(int fd, std::uint64_t offset, const char* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t written = pwrite(fd, data + done, count - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // A write of 0 bytes sets no errno, so EIO stands for it and the loop cannot run forever.
    if (written == 0) return EIO;
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

long long ReadBytesAt(int fd, std::uint64_t offset, char* out, std::size_t count) {
  std::size_t have = 0;
  while (have < count) {
    const ssize_t got = pread(fd, out + have, count - have, static_cast<off_t>(offset + have));
    if (got < 0 && errno == EINTR) continue;
    // A failure gives -1 even when earlier turns have already put bytes into out.
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(have);
}
