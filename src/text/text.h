// The text floor: the console and the files the program reads and writes,
// numbers as text, the failure stop and the floating-point environment. The
// layers above include this header; each subject has a header of its own.
//
// Conventions
// - Characters are single bytes, passed through unchanged. Every line written
//   ends with CR LF. On input a line ends at LF or at CR LF; a byte 26 (Ctrl-Z)
//   counts as the end of the input.
// - A channel is a plain record over a file descriptor with a buffer of its
//   own (text/channel.h); the procedures take it by reference, the channel
//   first, what is read last.
// - Every operation tests its own failure at once: a malformed number, a
//   failed open, create, read, write or close ends the run through RunTimeStop
//   with the error number (106, or errno's low 8 bits). Nothing is returned to
//   the caller as an error code, except by the quick procedures of the
//   threads' work, which give false and stop nothing.
// - A fast path stands beside each plain procedure it replaces, with the same
//   result; tests hold the two to each other.
//
// The subjects, bottom up (each file calls only those below it):
// - text/real.h: Real, the number type of every computation;
// - text/stop.h: the failure stop, its explanation on standard error, the
//   signals and the floating-point environment; its global state is listed
//   there;
// - text/channel.h: the channel record, its buffer, the plain writing of text;
// - text/file.h: opening, replacing and closing files and the console, and
//   reading a regular file at an offset;
// - text/line.h: the line readers;
// - text/number.h: numbers read from a channel, number tokens converted;
// - text/value_line.h: the value lines of a drawing, plain and quick;
// - text/fixed.h: the fixed-point and integer texts, plain and quick.
// Inside the floor only: text/system.h (every call to the system for a file),
// text/floor.h (what the floor's files share), text/stop_explanation.h,
// text/number_scan.h, and the inline quick procedures of text/short_number.h
// and text/short_fixed.h.
#pragma once

#include "text/channel.h"
#include "text/file.h"
#include "text/fixed.h"
#include "text/line.h"
#include "text/number.h"
#include "text/real.h"
#include "text/stop.h"
#include "text/value_line.h"
