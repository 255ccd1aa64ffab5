// Exit codes of tesvaro-render and the exception that carries one to main.
#pragma once

#include <stdexcept>
#include <string>

namespace tesvaro {

enum class ExitCode : int {
    kOk = 0,
    kFailure = 1,       // anything unexpected
    kUsage = 2,         // bad command line
    kInput = 3,         // input unreadable, unsupported or more than two channels
    kPlugin = 4,        // plug-in failed to load or cannot be driven
    kUnknownName = 5,   // unknown program or parameter (name or index)
    kValue = 6,         // value outside the parameter's range or not understood
    kOutputExists = 7,  // output exists (without --force), is the input, or collides
    kOutputWrite = 8,   // output could not be created or written
    kInterrupted = 130, // stopped by Ctrl-C (or SIGTERM/SIGHUP)
};

class RenderError : public std::runtime_error {
  public:
    RenderError(ExitCode code, const std::string& message)
        : std::runtime_error(message), exitCode(code) {}
    ExitCode code() const { return exitCode; }

  private:
    ExitCode exitCode;
};

} // namespace tesvaro
