// Inside the text floor: the explanation of a stop, which the stop itself
// (stop.cpp) prepares and writes. Every procedure only copies bytes into a
// fixed buffer, so that it may run in the SIGFPE handler.
#pragma once

#include <string_view>

#include "text/stop.h"

/// The explanation of StopAtMalformedNumber.
void ExplainMalformedNumber(std::string_view token);

/// The explanation of StopAtNumberBeyondRange.
void ExplainNumberBeyondRange(std::string_view token);

/// The explanation of StopAtFileError.
void ExplainFileError(FileOperation operation, std::string_view name, int error);

/// The explanation of StopAtChannelError.
void ExplainChannelError(FileOperation operation, const TextChannel& channel, int error);

/// The explanation of StopAtWorkingFolderError.
void ExplainWorkingFolderError(std::string_view name, int error);

/// One line on standard error (the explanations' descriptor): the user's
/// file that had the channel's name is kept under channel.keptName.
void WriteKeptFileNotice(const TextChannel& channel);

/// The explanation of StopWithExplanation: the caller's own lines.
void ExplainInOwnWords(std::string_view what, std::string_view advice);

/// Writes the explanation of the stop with errorNumber: the lines prepared
/// by one of the procedures above, else lines made from the error number and
/// the activity. Forgets what was prepared.
void WriteStopExplanation(int errorNumber);
