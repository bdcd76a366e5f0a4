// What the tests of the text floor share: files to read and write, the stop
// line, and the comparison of Reals bit for bit.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../support/test_files.h"
#include "text/channel.h"
#include "text/file.h"
#include "text/real.h"

// The same Real: the same value and sign, or both NaN.
inline bool SameReal(Real a, Real b) {
  return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

inline std::string StopLine(const char* number) { return std::string("Runtime error ") + number + " at 00000000\r\n"; }

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Inside a death statement: standard output of the child goes to path.
inline void SendStandardOutputTo(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(125);
  close(fd);
}

// A fresh folder under TMPDIR (or /tmp), removed when the test process ends
// if the test has not removed it.
inline std::string ScratchFolder() {
  const std::string folder = test_files::MakeFolderRemovedAtExit("clinaxis-console-");
  if (folder.empty()) ADD_FAILURE() << "mkdtemp failed";
  return folder;
}

// A fresh file, removed when the test leaves, also by a failed assertion.
struct TemporaryFile {
  std::string path;
  TemporaryFile() {
    path = test_files::TemporaryFolder() + "/clinaxis-fast-path-XXXXXX";
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    close(fd);
  }
  ~TemporaryFile() { std::remove(path.c_str()); }
};

// An input channel over a temporary file holding bytes, opened by name.
struct InputFile {
  std::string path;
  std::unique_ptr<TextChannel> channel = std::make_unique<TextChannel>();
  explicit InputFile(const std::string& bytes) {
    path = test_files::TemporaryFolder() + "/clinaxis-input-XXXXXX";
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    OpenForReading(path, *channel);
    unlink(path.c_str());  // the open channel keeps the bytes; a death test's child leaves nothing behind
  }
  ~InputFile() {
    if (channel->kind != ChannelKind::Closed) CloseTextFile(*channel);
  }
};

// A channel over a fresh file, closed and read back by the test.
struct OutputFile {
  std::string folder = ScratchFolder();
  std::string path = folder + "/out.txt";
  std::unique_ptr<TextChannel> channel = std::make_unique<TextChannel>();
  ~OutputFile() {
    if (channel->kind != ChannelKind::Closed) CloseTextFile(*channel);
    unlink(path.c_str());
    rmdir(folder.c_str());
  }
};
