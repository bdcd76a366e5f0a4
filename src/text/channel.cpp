// The channels' buffers: refilled from their descriptors and written out
// to them, and the plain writing of text.
#include "text/channel.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/floor.h"
#include "text/stop.h"
#include "text/system.h"

namespace {

// Whatever the console shows must be out before the run waits for an answer.
void WriteOutConsoleOutput() {
  for (TextChannel* channel : OpenOutputChannels()) {
    if (channel != nullptr && channel->kind == ChannelKind::ConsoleOutput) WritePending(*channel);
  }
}

}  // namespace

// Returns true at once while unread bytes remain, otherwise loops until a read yields some. The
// end is sticky: an empty read sets endOfInput, and the next pass, like every later call on the
// empty buffer, returns false without reading again.
bool Refill(TextChannel& channel) {
  while (channel.begin == channel.end) {
    if (channel.endOfInput) return false;
    if (channel.kind == ChannelKind::MemoryInput) {
      const std::size_t left = channel.memorySize - channel.memoryAt;
      const std::size_t piece = left < kChannelBufferSize ? left : kChannelBufferSize;
      std::memcpy(channel.buffer, channel.memoryBytes + channel.memoryAt, piece);
      channel.memoryAt += piece;
      channel.begin = 0;
      channel.end = piece;
      if (piece == 0) channel.endOfInput = true;
      continue;
    }
    // Reached only when the buffer is empty, so input already buffered is consumed without forcing
    // the console output out.
    if (channel.kind == ChannelKind::ConsoleInput) WriteOutConsoleOutput();
    const long long got = ReadSomeBytes(channel.fd, channel.buffer, kChannelBufferSize);
    // A negative result carries the error number negated, hence the sign change.
    if (got < 0) StopAtChannelError(FileOperation::Read, channel, static_cast<int>(-got));
    channel.begin = 0;
    channel.end = static_cast<std::size_t>(got);
    if (got == 0) channel.endOfInput = true;
  }
  return true;
}

void WritePending(TextChannel& channel) {
  if (channel.kind == ChannelKind::MemoryOutput) {
    const std::size_t count = channel.end - channel.begin;
    // Once one piece has not fitted, nothing more is copied, so the room holds an unbroken start
    // of the text. Testing memoryFull first also guards the unsigned subtraction: with a room of
    // 10, memoryAt 8 and 5 bytes pending, memoryAt becomes 13, and 10 - 13 would wrap to a huge
    // number.
    if (!channel.memoryFull && count <= channel.memorySize - channel.memoryAt) {
      std::memcpy(channel.memoryRoom + channel.memoryAt, channel.buffer + channel.begin, count);
    } else {
      channel.memoryFull = true;
    }
    channel.memoryAt += count;  // what does not fit is counted still, for the room it needs
    channel.begin = 0;
    channel.end = 0;
    return;
  }
  while (channel.begin < channel.end) {
    const long long written = WriteSomeBytes(channel.fd, channel.buffer + channel.begin, channel.end - channel.begin);
    if (written < 0) StopAtOutputFailure(channel, static_cast<int>(-written));
    // Without this stop, a write that takes no bytes would repeat forever, since begin would not
    // advance.
    if (written == 0) StopAtOutputFailure(channel, EIO);
    channel.begin += static_cast<std::size_t>(written);
  }
  channel.begin = 0;
  channel.end = 0;
}

// Writes the buffer out only when it is full and bytes are still left, so text that exactly fills
// it stays pending. WritePending sets end back to 0, which guarantees room for the next piece.
[[gnu::noinline]] void AppendInPieces(TextChannel& channel, const char* data, std::size_t count) {
  while (count > 0) {
    if (channel.end == kChannelBufferSize) WritePending(channel);
    const std::size_t room = kChannelBufferSize - channel.end;
    const std::size_t piece = count < room ? count : room;
    std::memcpy(channel.buffer + channel.end, data, piece);
    channel.end += piece;
    data += piece;
    count -= piece;
  }
}

void OpenMemoryInput(const char* bytes, std::size_t size, TextChannel& channel) {
  channel.kind = ChannelKind::MemoryInput;
  channel.fd = -1;
  channel.endOfInput = false;
  channel.everyLine = false;
  channel.begin = channel.end = 0;
  channel.shownName[0] = '\0';
  channel.temporaryName[0] = channel.replacedName[0] = channel.keptName[0] = '\0';
  channel.ownStart = nullptr;
  channel.ownStartLength = 0;
  // Only the pointer is kept, so the bytes must outlive the reading.
  channel.memoryBytes = bytes;
  channel.memoryRoom = nullptr;
  channel.memoryAt = 0;
  channel.memorySize = size;
  channel.memoryFull = false;
}

void OpenMemoryOutput(char* room, std::size_t size, TextChannel& channel) {
  // Resets the shared fields first; the assignments below must follow, because this call
  // overwrites them.
  OpenMemoryInput(nullptr, 0, channel);
  channel.kind = ChannelKind::MemoryOutput;
  channel.memoryRoom = room;
  channel.memorySize = size;
}

// On false, size is still the full length of the text, so 13 bytes sent to a room of 10 report 13,
// the room a second attempt needs.
bool EndMemoryOutput(TextChannel& channel, std::size_t& size) {
  RequireOutput(channel);
  WritePending(channel);
  size = channel.memoryAt;
  return !channel.memoryFull;
}

// An end-of-text byte counts as the end of the file, just as running out of input does.
bool AtEndOfFileAfterRefill(TextChannel& channel) {
  RequireInput(channel);
  if (channel.begin < channel.end) return channel.buffer[channel.begin] == static_cast<char>(kEndOfText);
  const int c = PeekByte(channel);
  return c < 0 || c == kEndOfText;
}

void WriteText(TextChannel& channel, std::string_view text) { AppendBytes(channel, text.data(), text.size()); }

void EndLine(TextChannel& channel) {
  RequireOutput(channel);
  // With exactly two bytes free the pair fills the buffer; with one free it takes the slower path.
  if (channel.end + 2 <= kChannelBufferSize) {
    channel.buffer[channel.end] = static_cast<char>(kCarriageReturn);
    channel.buffer[channel.end + 1] = static_cast<char>(kLineFeed);
    channel.end += 2;
  } else {
    AppendBytes(channel, "\r\n", 2);
  }
  if (channel.everyLine) WritePending(channel);
}

// An input channel passes through with no effect; a closed one stops the run.
void FlushOutput(TextChannel& channel) {
  if (channel.kind == ChannelKind::Closed) RunTimeStop(EBADF);
  if (IsOutput(channel.kind)) WritePending(channel);
}

void WriteDiagnostic(std::string_view line) {
  WriteQuietly(STDERR_FILENO, line.data(), line.size());
  WriteQuietly(STDERR_FILENO, "\r\n", 2);
}
