// The line readers: answers at the console, file names, the lines of a
// drawing, read whole, skipped, held in part or copied to an output.
//
// Conventions
// - Characters are single bytes, passed through unchanged. On input a line
//   ends at LF or at CR LF; a lone CR is dropped from the text; a byte 26
//   (Ctrl-Z) counts as the end of the input.
// - The channel is the input and comes first; the text read is the output
//   and comes last.
// - A line of any length takes the same memory, except in ReadWholeLine,
//   which holds it whole.
// - A line lying whole in the buffer, ending there with LF or CR LF, is found
//   with one scan and copied with one move; every other line takes a path of
//   its own that reads it in pieces, with the same result.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/channel.h"

/// The next character, consumed; CR (13) on an empty line or at a CR, with
/// nothing consumed; 26 at the end of the input or at a byte 26, with nothing
/// consumed.
int ReadFirstChar(TextChannel& channel);

/// The characters up to the line end, without it; the LF stays unread (the
/// CR before it is consumed, which no later read can tell); a lone CR is
/// dropped; a byte 26 ends the text and is consumed; no length limit: the
/// line is held whole.
void ReadWholeLine(TextChannel& channel, std::string& line);

/// The longest file name the system takes, in characters.
inline constexpr std::size_t kFileNameLimit = PATH_MAX - 1;

/// ReadWholeLine for a file name: a line of more than kFileNameLimit
/// characters names no file the system could open, and stops with 36
/// (ENAMETOOLONG) as soon as that many are read, without holding the rest.
void ReadFileName(TextChannel& channel, std::string& name);

/// Discards characters up to and including the next LF; stops quietly at the
/// end of the input and before a byte 26.
void SkipLine(TextChannel& channel);

/// Bytes of a line's text that CopyLine keeps at the least.
inline constexpr std::size_t kCopiedTextLimit = 256;

/// One line copied from input to output, byte for byte as ReadWholeLine,
/// SkipLine, WriteText and EndLine copy it, in the same memory whatever its
/// length; returns its text without the line end, valid until the next read
/// from input or the next use of room: the whole text, or for a longer line
/// at least its first kCopiedTextLimit + 1 bytes, so that comparing it with
/// any text of up to kCopiedTextLimit bytes is exact. A line that lies whole
/// in the input buffer and ends there with LF or CR LF goes straight from
/// buffer to buffer; any other line is copied in pieces, its first bytes kept
/// in room.
std::string_view CopyLine(TextChannel& input, TextChannel& output, std::string& room);

/// The next line's text, as ReadWholeLine gives it, into text (room for limit
/// bytes) and its length into length, when it has at most limit characters:
/// the line is consumed with its line end, as SkipLine consumes it, and the
/// result is true. A longer line gives its first limit characters and false;
/// the rest of its text stays unread (a CopyLine copies it).
bool ReadLineStart(TextChannel& channel, char* text, std::size_t limit, std::size_t& length);
