// Loaded into the program ahead of the C library (LD_PRELOAD): a rename whose
// new name ends with the text of SIGNAL_AT_RENAME_OF raises SIGTERM in the
// calling thread just before it renames. The signal so comes in the last
// moment of a file's close, after its channel has left the table of open
// outputs and before its new file has its name.
#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const char* ending = std::getenv("SIGNAL_AT_RENAME_OF");
  if (ending != nullptr && *ending != '\0') {
    const std::size_t length = std::strlen(to);
    const std::size_t endingLength = std::strlen(ending);
    if (length >= endingLength && std::strcmp(to + length - endingLength, ending) == 0) raise(SIGTERM);
  }
  return real(from, to);
}
