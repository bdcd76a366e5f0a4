// The system calls of the text floor for its files.
#include "text/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
  if (faccessat(AT_FDCWD, name, R_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

int CreateFileForWriting(const char* name, int& fd) {
  do {
    fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? errno : 0;
}

bool IsFolderName(const char* name) {
  struct stat status {};
  return lstat(name, &status) == 0 && S_ISDIR(status.st_mode);
}

int CreateFileBeside(const char* name, char* temporary, std::size_t room, int& fd) {
  // O_EXCL creates the file anew; another process's file of the same name is
  // left alone, and the next number tried.
  fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    std::snprintf(temporary, room, "%s.%ld-%u.tmp", name, static_cast<long>(getpid()), attempt);
    fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EINTR && (errno != EEXIST || attempt >= 1000)) return errno;
  }
  return 0;
}

int GiveFileName(const char* temporary, const char* name) {
  if (rename(temporary, name) == 0) return 0;
  const int error = errno;
  unlink(temporary);
  return error;
}

void RemoveFileQuietly(const char* name) { unlink(name); }

int CloseDescriptor(int fd) { return close(fd) != 0 && errno != EINTR ? errno : 0; }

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

void WriteQuietly(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    count -= static_cast<std::size_t>(written);
  }
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

namespace {

FileIdentity IdentityOf(const struct stat& status) {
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

bool IsRegularFileDescriptor(int fd, std::uint64_t& size) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

long long DescriptorOffset(int fd) {
  const off_t at = lseek(fd, 0, SEEK_CUR);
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
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(have);
}
