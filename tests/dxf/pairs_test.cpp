// The pair rules of a drawing and their readers: codes, the point rule over
// pairs against the rules' model, the channel reader's pairs, lookahead and
// line numbers, and the lines of a chunk as the channel reads them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../support/drawing_test_support.h"
#include "../support/dxf_rules_model.h"

namespace {

using namespace drawing_test;

struct CodeCase {
  std::string line;
  int code;
};

TEST(GroupCodeOf, DigitsWithBlanksAroundThemAndNothingElse) {
  const CodeCase cases[] = {
      {" 10", 10},   {"10", 10},   {"  10", 10},  {"10 ", 10},   {"010", 10},  {"  0", 0},
      {"0", 0},      {"999", 999}, {"1071", 1071}, {"\t10", -1}, {"+10", -1},  {"-1", -1},
      {"1 0", -1},   {"", -1},     {"   ", -1},   {"10\t", -1},  {"1O", -1},   {"10\xA0", -1},
      {"99999999999999999999", kGroupCodeCeiling},
      {std::string(kGroupCodeLineLimit - 2, ' ') + "10", 10},
      {std::string(kGroupCodeLineLimit - 1, ' ') + "10", -1},  // longer than a code line is held
  };
  for (const CodeCase& c : cases) EXPECT_EQ(GroupCodeOf(c.line), c.code) << "[" << c.line << "]";
}

// The quick forms of the y and z codes tell what GroupCodeOf tells, in every
// padding, for every point offset; and a cut fits only before a name pair of code 0.
TEST(PointCodes, TheUsualFormsTellWhatGroupCodeOfTells) {
  for (int k = 0; k < 8; ++k) {
    for (const int code : {10 + k, 20 + k, 30 + k, 20 + (k + 1) % 8, 2, 3, 200 + k, 300 + k}) {
      const std::string digits = std::to_string(code);
      for (const std::string& line : {digits, " " + digits, "  " + digits, "0" + digits, digits + " ",
                                      "\t" + digits, digits + "x", std::string(" ") + digits.substr(1)}) {
        SCOPED_TRACE("[" + line + "], k " + std::to_string(k));
        EXPECT_EQ(IsPointY(line, k), GroupCodeOf(line) == 20 + k);
        EXPECT_EQ(IsPointZ(line, k), GroupCodeOf(line) == 30 + k);
      }
    }
    EXPECT_EQ(PointOffsetOf(10 + k), k);
  }
  EXPECT_EQ(PointOffsetOf(9), -1);
  EXPECT_EQ(PointOffsetOf(18), -1);

  struct CutCase {
    const char* line;
    const char* next;
    bool fits;
  };
  const CutCase cuts[] = {
      {"  0", "LINE", true},   {"0", "SECTION", true}, {" 0", "ENDSEC", true}, {"  0", " 10", false},
      {"  0", "", false},      {"   0", "LINE", false}, {" 10", "LINE", false}, {"  8", "0", false},
      {"  0", "3DFACE", true},
  };
  for (const CutCase& c : cuts) EXPECT_EQ(StartsEntity(c.line, c.next), c.fits) << c.line << " / " << c.next;
}

// Random pairs after an "ENTITIES" line, among them points of every kind, 2-D
// points, x's without a y, z's without a value and a file that ends inside
// a pair: the points PointPairsAt finds walking the pairs are the model's.
TEST(PointPairsAt, FindsTheRulesModelsPointsAmongRandomPairs) {
  std::mt19937 random(5);
  const char* const codes[] = {"  0", "  8", " 10", "10", " 11", " 20", "20", " 21", " 30", "30", " 31", " 40", "x"};
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> lines = kEntitiesHead;
    const int pairs = static_cast<int>(random() % 12);
    for (int j = 0; j < pairs; ++j) {
      lines.push_back(codes[random() % std::size(codes)]);
      lines.push_back(std::to_string(random() % 100));
    }
    if (random() % 3 == 0) lines.push_back(codes[random() % std::size(codes)]);  // a last pair without its value

    std::vector<DxfPairView> read;
    for (std::size_t i = kEntitiesHead.size(); i < lines.size(); i += 2) {
      const bool complete = i + 1 < lines.size();
      read.push_back({lines[i], complete ? std::string_view(lines[i + 1]) : std::string_view(),
                      GroupCodeOf(lines[i]), static_cast<long long>(i + 2), complete, true});
    }
    std::vector<dxf_model::PointRead> found;
    for (std::size_t j = 0; j < read.size();) {
      const int taken = PointPairsAt(&read[j], read.size() - j);
      if (taken == 0) {
        ++j;
        continue;
      }
      found.push_back({kEntitiesHead.size() + 2 * j, taken == 3});
      j += static_cast<std::size_t>(taken);
    }
    const dxf_model::PairsReading model = dxf_model::ReadPairs(lines);
    ASSERT_EQ(found.size(), model.points.size()) << JoinLf(lines);
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].codeLine, model.points[i].codeLine) << JoinLf(lines);
      EXPECT_EQ(found[i].threeD, model.points[i].threeD) << JoinLf(lines);
    }
  }
}

// A reader of the pairs of in.dxf from its first line, in a private folder.
class DxfPairReading : public testing::Test {
 protected:
  void Open(const std::string& bytes) {
    WriteBytes("in.dxf", bytes);
    OpenForReading("in.dxf", *input_);
    reader_->line = 0;
    BeginPairs(*reader_);
  }

  WorkingFolder folder_;
  std::unique_ptr<TextChannel> input_ = MakeChannel();
  std::unique_ptr<TextChannel> output_ = MakeChannel();
  std::unique_ptr<DxfPairReader> reader_ = std::make_unique<DxfPairReader>();
};

// Pairs read one by one, each peeked at first, then written back: the lines
// as the channels copy them, CR LF after each; codes, completeness and line
// numbers as the lines stand, also past a code line and a value line too
// long to hold, and a file that ends after a code line.
TEST_F(DxfPairReading, PairsAreReadAsTheyStandAndWrittenBackByteForByte) {
  const std::string longCode = std::string(300, ' ') + "10";
  const std::string longValue = "1." + std::string(70000, '5');
  const std::vector<std::string> lines = {"  0", "POINT", " 10", "1.5", "20", "2.5\r", longCode, "v", " 30",
                                          longValue, "  8", "", "999", "comment \r text", " 11"};
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + (i % 3 == 0 ? "\r\n" : "\n");
  bytes.pop_back();  // the last line without its end
  Open(bytes);
  CreateForWriting("out.dxf", *output_);

  const std::vector<std::string> asRead = dxf_texts::LinesAsRead(bytes);
  std::size_t at = 0;  // the pair's code line among asRead
  DxfPairView pair;
  while (true) {
    const int peeked = PeekCode(*reader_, *input_);
    if (!ReadPair(*reader_, *input_, pair)) break;
    SCOPED_TRACE("the pair at line " + std::to_string(at + 1));
    const bool codeHeld = asRead[at].size() <= kGroupCodeLineLimit;
    const bool complete = at + 1 < asRead.size();
    EXPECT_EQ(pair.code, codeHeld ? dxf_model::CodeOf(asRead[at]) : -1);
    EXPECT_EQ(peeked, pair.code);
    EXPECT_EQ(pair.complete, codeHeld && complete);
    EXPECT_EQ(pair.whole, codeHeld && (!complete || asRead[at + 1].size() <= kHeldValueLineLimit));
    EXPECT_EQ(pair.line, static_cast<long long>(complete && codeHeld ? at + 2 : at + 1));
    if (pair.whole) {
      EXPECT_EQ(pair.codeLine, asRead[at]);
      if (complete) {
        EXPECT_EQ(pair.valueLine, asRead[at + 1]);
      }
    }
    WritePairAsRead(*reader_, pair, *input_, *output_);
    at += 2;
  }
  EXPECT_EQ(at, asRead.size() + 1);
  EXPECT_EQ(reader_->line, static_cast<long long>(asRead.size()));
  EXPECT_EQ(PeekCode(*reader_, *input_), -1);
  CloseTextFile(*input_);
  CloseTextFile(*output_);
  EXPECT_TRUE(ReadBytes("out.dxf") == JoinCrLf(asRead));
}

// Pairs read whole, as the shapes pass holds them: every line as the
// channels read it, however long (a lone CR past a code line's room, a value
// line past its room), also a code line read ahead, with the code and the
// line numbers the reader gives the lines it holds, and a file that ends
// after a code line.
TEST_F(DxfPairReading, PairsReadWholeAreTheLinesAsTheyStand) {
  const std::string longCode = std::string(300, ' ') + "1\r0";
  const std::string longValue = "1." + std::string(70000, '5') + "\r7";
  const std::vector<std::string> lines = {"  0", "POINT", longCode, "v", " 10", longValue, "20", "2.5\r", " 11"};
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + (i % 2 == 0 ? "\r\n" : "\n");
  bytes.pop_back();
  Open(bytes);
  const std::vector<std::string> asRead = dxf_texts::LinesAsRead(bytes);
  std::string codeLine, valueLine;
  DxfPairView pair;
  std::size_t at = 0;
  while (true) {
    // Every other pair's code line read ahead first, the long one among them.
    if (at % 4 == 2) PeekCode(*reader_, *input_);
    if (!ReadWholePair(*reader_, *input_, codeLine, valueLine, pair)) break;
    SCOPED_TRACE("the pair at line " + std::to_string(at + 1));
    const bool complete = at + 1 < asRead.size();
    EXPECT_TRUE(pair.whole);
    EXPECT_EQ(pair.complete, complete);
    EXPECT_EQ(pair.code, asRead[at].size() <= kGroupCodeLineLimit ? dxf_model::CodeOf(asRead[at]) : -1);
    EXPECT_EQ(pair.line, static_cast<long long>(complete ? at + 2 : at + 1));
    EXPECT_TRUE(pair.codeLine == asRead[at]);
    if (complete) {
      EXPECT_TRUE(pair.valueLine == asRead[at + 1]);
    }
    at += 2;
  }
  EXPECT_EQ(at, asRead.size() + 1);
  EXPECT_EQ(reader_->line, static_cast<long long>(asRead.size()));
  CloseTextFile(*input_);
}

// A pair's value is converted by the value-line rule wherever the reader
// stands, and a value without a number stops with 106 naming the pair's own
// line, not the one the reader has reached.
TEST_F(DxfPairReading, APairsValueIsItsNumberAndAStopNamesItsLine) {
  Open(EntitiesDrawing({"  0", "POINT", " 10", " 1.25 m", " 20", "1,5", " 30", "3"}));
  CreateForWriting("out.dxf", *output_);
  std::string room;
  for (int i = 0; i < 4; ++i) CopyLine(*input_, *output_, room);  // the section's head, as TransformDxfFile copies it
  reader_->line = 4;
  SetStopActivity({.prompt = {}, .file = input_.get(), .computation = {}, .advice = {}, .line = &reader_->line});
  DxfPairView pair;
  ASSERT_TRUE(ReadPair(*reader_, *input_, pair));
  ASSERT_TRUE(ReadPair(*reader_, *input_, pair));
  EXPECT_EQ(PeekCode(*reader_, *input_), 20);
  EXPECT_EQ(ValueOfPair(*reader_, pair), 1.25L);
  EXPECT_EQ(reader_->line, 9);  // the code line ahead
  ASSERT_TRUE(ReadPair(*reader_, *input_, pair));
  EXPECT_EQ(pair.line, 10);
  EXPECT_EQ(PeekCode(*reader_, *input_), 30);
  EXPECT_EXIT(ValueOfPair(*reader_, pair), testing::ExitedWithCode(106), "riga 10\\)");
  SetStopActivity({});
}

// The lines of random chunks, code and value lines in turn: each is the line
// as the channels read it, or it is left, exactly when the channel reader
// would read it otherwise (a lone CR, a line longer than its room).
TEST(ChunkLines, EachLineIsTheChannelsOwnOrIsLeftToIt) {
  std::mt19937 random(9);
  const char alphabet[] = {'1', '0', ' ', '.', 'a', '\r'};
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> raw;  // the lines without their LF
    std::string bytes;
    const int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      const std::size_t length = random() % 9 == 0 ? 250 + random() % 20 : random() % 24;
      std::string line;
      for (std::size_t j = 0; j < length; ++j) line += alphabet[random() % (random() % 4 == 0 ? 6 : 5)];
      raw.push_back(line);
      bytes += line + "\n";
    }
    const std::size_t size = bytes.size();
    bytes.append(32, '\0');
    ChunkLines chunk{bytes.data(), bytes.data() + size, bytes.data() + bytes.size(), 0};
    long long lines = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const bool code = i % 2 == 0;
      std::string_view text;
      const bool read = code ? NextCodeLine(chunk, text) : NextValueLine(chunk, text);
      std::string line = raw[i];
      const bool ownReturn = !line.empty() && line.back() == '\r';
      if (ownReturn) line.pop_back();
      const bool plain = line.find('\r') == std::string::npos &&
                         line.size() <= (code ? kGroupCodeLineLimit : kHeldValueLineLimit);
      ASSERT_EQ(read, plain) << "[" << raw[i] << "]";
      if (!read) {  // the channel reader's: the chunk reads on after it
        chunk.at += raw[i].size() + 1;
        continue;
      }
      ++lines;
      EXPECT_EQ(text, dxf_texts::LinesAsRead(raw[i] + "\n")[0]);
      EXPECT_EQ(chunk.lines, lines);
    }
    EXPECT_TRUE(AtEndOfChunk(chunk));
  }
}

}  // namespace
