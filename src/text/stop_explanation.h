// Inside the text layer: the parts of a stop's explanation that the channels
// and the number conversion use. Not for the layers above (they use text.h).
#pragma once

#include <string_view>

#include "text/text.h"

/// The name of a channel as a stop shows it, into shown: bytes below 32 and
/// 127 as '?', a name longer than the room shortened in its middle, "..."
/// marking the cut. The empty name stands for the console.
void ShowChannelName(std::string_view name, char (&shown)[kShownNameCapacity]);

/// The number token under conversion, for the explanation of a fault that
/// the conversion itself raises; the empty view when none is.
void NoteNumberBeingConverted(std::string_view token);

/// Writes the explanation of the stop with errorNumber on standard error:
/// the lines a Stop... procedure prepared, else lines made from the error
/// number and the activity. Forgets what was prepared. Async-signal-safe.
void WriteStopExplanation(int errorNumber);
