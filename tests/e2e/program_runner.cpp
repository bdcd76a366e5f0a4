#include "program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::string MakeScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/clinaxis-e2e-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

namespace {

enum class Output { File, ClosedPipe };

ProgramRun Launch(const std::string& folder, const std::vector<std::string>& arguments, const std::string& input,
                  int timeoutSeconds, Output output) {
  const std::string inputPath = folder + "/.stdin";
  const std::string outputPath = folder + "/.stdout";
  const std::string errorsPath = folder + "/.stderr";
  std::vector<char*> argv = {const_cast<char*>(CLINAXIS_BINARY)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  WriteFileBytes(inputPath, input);
  int pipeEnds[2] = {-1, -1};
  if (output == Output::ClosedPipe) {
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    close(pipeEnds[0]);  // before the fork, so that the program never has a reader
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open(inputPath.c_str(), O_RDONLY);
    int out = pipeEnds[1];
    if (output == Output::File) out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || errors < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(errors, 2);
    close(in);
    close(out);
    close(errors);
    signal(SIGPIPE, SIG_DFL);
    alarm(static_cast<unsigned>(timeoutSeconds));  // a hang ends as SIGALRM, reported as a failure
    execv(CLINAXIS_BINARY, argv.data());
    _exit(127);
  }
  if (output == Output::ClosedPipe) close(pipeEnds[1]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  if (output == Output::File) run.output = ReadFileBytes(outputPath);
  run.errors = ReadFileBytes(errorsPath);
  unlink(inputPath.c_str());
  unlink(outputPath.c_str());
  unlink(errorsPath.c_str());
  return run;
}

}  // namespace

ProgramRun RunProgram(const std::string& folder, const std::string& input, int timeoutSeconds) {
  return Launch(folder, {}, input, timeoutSeconds, Output::File);
}

ProgramRun RunProgramWithArguments(const std::string& folder, const std::vector<std::string>& arguments,
                                   const std::string& input, int timeoutSeconds) {
  return Launch(folder, arguments, input, timeoutSeconds, Output::File);
}

ProgramRun RunProgramWithClosedOutput(const std::string& folder, const std::string& input, int timeoutSeconds) {
  return Launch(folder, {}, input, timeoutSeconds, Output::ClosedPipe);
}
