// The entity reader: an entity read whole while it is held within the
// reader's limit; past it, cut where no point runs across the cut, a long
// line held only in part, a coordinate too long to hold read as its number,
// and the rest of the entity left in the input, line for line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/drawing_test_support.h"

namespace {

using namespace drawing_test;

// The lines of the pairs, LF after each.
std::string Pairs(const std::vector<std::string>& lines) { return JoinLf(lines); }

// count pairs of a 2-D vertex (10, 20) or a 3-D point (10, 20, 30).
std::vector<std::string> Points(int count, bool threeD) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    for (const char* code : {" 10", " 20", " 30"}) {
      if (!threeD && code[1] == '3') continue;
      lines.push_back(code);
      lines.push_back(std::to_string(i) + ".5");
    }
  }
  return lines;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class EntityReading : public testing::Test {
 protected:
  // A reader of bytes from their first line, holding an entity within limit.
  void Open(const std::string& bytes, std::size_t limit) {
    WriteBytes("in.dxf", bytes);
    OpenForReading("in.dxf", *input_);
    line_ = 0;
    StartEntityReader(*input_, line_, reader_);
    reader_.limit = limit;
  }

  // The rest of the input, line by line, as the channel reads it.
  std::vector<std::string> Rest() {
    std::vector<std::string> lines;
    if (reader_.pairs->aheadHeld) {
      lines.emplace_back(reader_.pairs->ahead->view());
      reader_.pairs->aheadHeld = false;
    }
    std::string text;
    while (!AtEndOfFile(*input_)) {
      ReadWholeLine(*input_, text);
      SkipLine(*input_);
      lines.push_back(text);
    }
    return lines;
  }

  WorkingFolder folder_;
  std::unique_ptr<TextChannel> input_ = MakeChannel();
  long long line_ = 0;
  EntityReader reader_{};
};

// Pairs past the limit: the entity is cut before the first pair that goes
// on no point, its held pairs within the limit and a pair or two more, and
// what follows is the input's, from that pair on.
TEST_F(EntityReading, AnEntityPastTheLimitIsCutWhereNoPointRunsAcross) {
  for (const bool threeD : {false, true}) {
    SCOPED_TRACE(threeD ? "3-D points" : "2-D vertices");
    const std::vector<std::string> lines =
        Join(Join({"  0", "LWPOLYLINE", "  8", "0"}, Points(400, threeD)), {"  0", "CIRCLE", " 40", "1"});
    Open(Pairs(lines), 3000);
    DxfEntity entity;
    ASSERT_TRUE(ReadEntity(reader_, entity));
    EXPECT_EQ(entity.cut, EntityCut::BeforePair);
    EXPECT_GE(entity.memory, reader_.limit);
    EXPECT_LT(entity.memory, reader_.limit + 3 * PairMemory(entity.pairs[1]));
    ASSERT_GT(entity.count, 2u);
    EXPECT_EQ(entity.pairs[entity.count - 1].code, threeD ? 30 : 20) << "the last point held is whole";
    for (std::size_t i = 0; i < entity.count; ++i) {
      EXPECT_EQ(entity.pairs[i].codeLine, lines[2 * i]);
      EXPECT_EQ(entity.pairs[i].value, lines[2 * i + 1]);
    }
    EXPECT_EQ(line_, static_cast<long long>(2 * entity.count + 1)) << "the code line after them is read ahead";
    EXPECT_EQ(Rest(), std::vector<std::string>(lines.begin() + static_cast<long>(2 * entity.count), lines.end()));
  }
}

// Lines too long to hold: a text's value is held up to its room, its rest
// left in the input; a coordinate's value line, as the point rule holds it,
// is read as its number, with the pairs of its point before it; the type of
// the next entity is held up to its room, and that entity comes cut.
TEST_F(EntityReading, LinesTooLongToHoldCutTheEntityInsideThem) {
  const std::string longText(100000, 'x');
  const std::string longNumber = "2." + std::string(70000, '0');
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    EntityCut cut;
    std::size_t count;  // the pairs held
    std::vector<std::string> rest;
  };
  const Case cases[] = {
      {"a text", {"  0", "TEXT", " 10", "1", "  1", longText, " 40", "2"}, EntityCut::InLine, 3,
       {longText.substr(kHeldValueLineLimit), " 40", "2"}},
      {"an x", {"  0", "POINT", " 10", longNumber, " 20", "3", "  0", "LINE"}, EntityCut::InPoint, 2,
       {" 20", "3", "  0", "LINE"}},
      {"a y", {"  0", "POINT", " 10", "1", " 20", longNumber, " 30", "3"}, EntityCut::InPoint, 3, {" 30", "3"}},
      {"a z", {"  0", "POINT", " 10", "1", " 20", "3", " 30", longNumber, "  8", "0"}, EntityCut::InPoint, 4,
       {"  8", "0"}},
      {"a value after a point's code that goes on no point", {"  0", "POINT", " 10", "1", " 30", longText},
       EntityCut::InLine, 3, {longText.substr(kHeldValueLineLimit)}},
  };
  // A limit far below a long line's length: a line is held whole up to kHeldValueLineLimit all the same.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(Pairs(c.lines), 1000);
    DxfEntity entity;
    ASSERT_TRUE(ReadEntity(reader_, entity));
    EXPECT_EQ(entity.cut, c.cut);
    ASSERT_EQ(entity.count, c.count);
    const DxfPair& last = entity.pairs[entity.count - 1];
    if (c.cut == EntityCut::InPoint) {
      EXPECT_EQ(entity.cutNumber, 2.0L);
      EXPECT_EQ(last.value, "");
      EXPECT_EQ(last.line, static_cast<long long>(2 * c.count - 1));
    } else {
      EXPECT_EQ(last.value, longText.substr(0, kHeldValueLineLimit));
    }
    EXPECT_EQ(Rest(), c.rest);
  }

  Open(Pairs({"  0", "LINE", " 10", "1", "  0", longText, " 10", "2"}), 1000);
  DxfEntity entity;
  ASSERT_TRUE(ReadEntity(reader_, entity));
  EXPECT_EQ(entity.cut, EntityCut::Whole);
  EXPECT_EQ(entity.count, 2u);
  ASSERT_TRUE(ReadEntity(reader_, entity));
  EXPECT_EQ(entity.cut, EntityCut::InLine);
  EXPECT_EQ(entity.count, 1u);
  EXPECT_EQ(entity.pairs[0].value, longText.substr(0, kHeldValueLineLimit));
  EXPECT_EQ(Rest(), (std::vector<std::string>{longText.substr(kHeldValueLineLimit), " 10", "2"}));
}

// An entity within the limit is read whole whatever its lines, and a text
// that took much room gives it back, so that the room of the pairs kept from
// entity to entity stays within the bound.
TEST_F(EntityReading, EntitiesWithinTheLimitAreWholeAndGiveBackTheRoomOfLongTexts) {
  std::vector<std::string> lines;
  for (int e = 0; e < 50; ++e) {
    lines = Join(lines, {"  0", "TEXT", " 10", "1"});
    for (int p = 0; p < 8; ++p) lines = Join(lines, {"999", p == e % 8 ? std::string(60000, 'y') : "short"});
  }
  Open(Pairs(lines), kEntityMemoryLimit);
  DxfEntity entity;
  std::size_t entities = 0;
  while (ReadEntity(reader_, entity)) {
    EXPECT_EQ(entity.cut, EntityCut::Whole);
    EXPECT_EQ(entity.count, 10u);
    std::size_t room = 0;
    for (const DxfPair& pair : entity.pairs) room += pair.value.capacity();
    EXPECT_LT(room, 3u * 60000) << "entity " << entities;
    ++entities;
  }
  EXPECT_EQ(entities, 50u);
}

}  // namespace
