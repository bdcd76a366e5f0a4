// Where the tests make their files, and the files' bytes: the temporary
// folder (TMPDIR, else /tmp), folders made there and removed when the test
// process ends, a private working folder that a test runs inside and that is
// removed when it ends, and whole files read and written.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace test_files {

/// The folder for temporary files: TMPDIR where it is set, else /tmp.
inline std::string TemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

/// Folders removed, with what they hold, when the process that made them
/// ends normally: after a failed assertion too, but never by a child forked
/// from it (a death test's child that stops runs the same destructors).
struct FoldersRemovedAtExit {
  pid_t owner = getpid();
  std::vector<std::string> folders;
  ~FoldersRemovedAtExit() {
    if (getpid() != owner) return;
    for (const std::string& folder : folders) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  }
};

inline FoldersRemovedAtExit& FoldersToRemove() {
  static FoldersRemovedAtExit folders;
  return folders;
}

/// A fresh folder under the temporary folder, named prefix and six
/// characters; removed when the process ends, if the test has not removed it
/// already. The empty string when it cannot be made.
inline std::string MakeFolderRemovedAtExit(const std::string& prefix) {
  std::string pattern = TemporaryFolder() + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
  FoldersToRemove().folders.push_back(pattern);
  return pattern;
}

/// The bytes of a file, or the empty string when it cannot be read.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Writes a file holding exactly bytes.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

/// A private working folder for the files a test makes; the test runs inside
/// it, and it is removed with everything in it when the object goes. Make it
/// in the test itself, never inside a death test's statement: a child that
/// stops runs no destructor.
class WorkingFolder {
 public:
  WorkingFolder() {
    previous_ = std::filesystem::current_path();
    std::string pattern = TemporaryFolder() + "/clinaxis_drawing_XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = made == nullptr ? std::string() : std::string(made);
    std::filesystem::current_path(path_);
  }
  ~WorkingFolder() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::string path_;
};

}  // namespace test_files
