// A batch of pieces cut in blocks, shared among threads; the blocks' cuts
// put together in the order of the pieces. With no threads the same blocks
// are cut in order in the calling thread: the reference of the shared form.
#include <atomic>
#include <cfenv>
#include <system_error>
#include <thread>

#include "hidden/scene_pieces.h"
#include "text/stop.h"

namespace {

// Blocks are the unit a thread claims and the unit cut again after a fault, so a fault costs at
// most this many pieces done twice.
constexpr std::size_t kBlockPieces = 256;

enum class Kind : std::uint8_t { Segment, Arc, Point, Edge };

struct Block {
  Kind kind;
  std::size_t begin, end;  // pieces of its kind
  // Its cuts: each piece's turn count and first state, its turns in order.
  std::vector<std::uint32_t> turnCounts;
  // For points this is the whole answer: their turn counts are 0.
  std::vector<std::uint8_t> startsHidden;
  std::vector<Real> turns;
  std::uint64_t scanned = 0;
  long long refused = 0;
  // While false, the calling thread still has to cut the block after the workers are joined.
  bool done = false;
};

// Clears the block's vectors first, so a block already cut once can be cut again without doubling
// its results.
void CutBlock(const HiddenScene& scene, const HiddenPieces& pieces, Block& block, HiddenWork& work, HiddenCut& cut) {
  block.turnCounts.clear();
  block.startsHidden.clear();
  block.turns.clear();
  // The counters in work run on from block to block; the block's own share is the difference.
  const std::uint64_t scannedBefore = work.scanned;
  const long long refusedBefore = work.refused;
  for (std::size_t i = block.begin; i < block.end; ++i) {
    switch (block.kind) {
      case Kind::Segment:
        CutSegment(scene, pieces.segments[i], work, cut);
        break;
      case Kind::Arc:
        CutArc(scene, pieces.arcs[i], work, cut);
        break;
      case Kind::Edge:
        CutSceneSegment(scene, EdgeSceneSegment(scene, scene.edges[i]), work, cut);
        break;
      case Kind::Point:
        // IsPointHidden is not given cut, which may still hold the turns of an earlier block's
        // last piece.
        cut.turns.clear();
        cut.startsHidden = IsPointHidden(scene, pieces.points[i], work);
        break;
    }
    block.turnCounts.push_back(static_cast<std::uint32_t>(cut.turns.size()));
    block.startsHidden.push_back(cut.startsHidden ? 1 : 0);
    block.turns.insert(block.turns.end(), cut.turns.begin(), cut.turns.end());
  }
  block.scanned = work.scanned - scannedBefore;
  block.refused = work.refused - refusedBefore;
  block.done = true;
}

// Splits count pieces into consecutive blocks, the last one shorter: 600 pieces give [0, 256),
// [256, 512) and [512, 600). A count of 0 adds none.
void AddBlocks(Kind kind, std::size_t count, std::vector<Block>& blocks) {
  for (std::size_t begin = 0; begin < count; begin += kBlockPieces) {
    Block block{};
    block.kind = kind;
    block.begin = begin;
    block.end = std::min(count, begin + kBlockPieces);
    blocks.push_back(std::move(block));
  }
}

void StartCuts(std::size_t count, HiddenCuts& cuts) {
  cuts.turns.clear();
  // The leading 0 lets piece i read first[i + 1] without a special case; count pieces end with
  // count + 1 entries.
  cuts.first.assign(1, 0);
  cuts.first.reserve(count + 1);
  cuts.startsHidden.clear();
  cuts.startsHidden.reserve(count);
}

// Turns the block's counts into running offsets. With 5 turns already held and counts 2, 0, 3, it
// appends 7, 7, 10. The turns themselves go in after the loop, since cuts.turns.size() must stay
// the base until then.
void AppendBlock(const Block& block, HiddenCuts& cuts) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < block.turnCounts.size(); ++k) {
    at += block.turnCounts[k];
    const std::size_t first = cuts.turns.size() + at;
    // Offsets are held in 32 bits, so the total is checked before the narrowing cast could wrap
    // it.
    if (first > 0xffffffffu) StopWithExplanation(12, "Troppi tagli di linee nascoste.", "");
    cuts.first.push_back(static_cast<std::uint32_t>(first));
  }
  cuts.startsHidden.insert(cuts.startsHidden.end(), block.startsHidden.begin(), block.startsHidden.end());
  cuts.turns.insert(cuts.turns.end(), block.turns.begin(), block.turns.end());
}

// What the threads share.
struct Shared {
  const HiddenScene* scene;
  const HiddenPieces* pieces;
  std::vector<Block>* blocks;
  std::uint64_t limit;
  // Each fetch_add hands out an index once, so no two workers write the same block.
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> scanned{0};
  std::atomic<bool> over{false};
};

void RunWorker(Shared& shared) {
  SetUpWorkerFloatingPoint();
  HiddenWork work;
  HiddenCut cut;
  for (;;) {
    if (shared.over.load(std::memory_order_relaxed)) return;
    const std::size_t b = shared.next.fetch_add(1, std::memory_order_relaxed);
    if (b >= shared.blocks->size()) return;
    Block& block = (*shared.blocks)[b];
    // The flags are cleared for each block, so one found raised afterwards belongs to this block
    // alone.
    ClearFloatingPointFaults();
    CutBlock(*shared.scene, *shared.pieces, block, work, cut);
    if (FloatingPointFaultRaised()) {
      block.done = false;  // cut again by the calling thread, whose traps stop at the fault
      // Skips the scan total too: the calling thread adds this block's entries when it cuts it
      // again.
      continue;
    }
    // fetch_add returns the total before the addition, hence the second block.scanned. The total
    // only grows, so the order in which blocks finish does not decide whether the limit is passed.
    if (shared.scanned.fetch_add(block.scanned) + block.scanned > shared.limit) shared.over = true;
  }
}

}  // namespace

// Splits [0, count) into contiguous parts, one run by the caller, and returns their number. With
// workers 3, count 10 and least 3 there are min(4, 3) = 3 parts: [0, 3), [3, 6), [6, 10). A count
// of 0 still calls work once, with an empty range.
int ShareRanges(int workers, std::size_t count, std::size_t least,
                const std::function<void(std::size_t begin, std::size_t end, int part)>& work) {
  const std::size_t most = least == 0 ? count : count / least;
  const int parts = static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(workers + 1, most)));
  if (parts == 1) {
    work(0, count, 0);
    return 1;
  }
  // Each thread takes on the caller's floating-point environment, so a part is computed under the
  // same rounding whichever thread runs it.
  std::fenv_t environment;
  fegetenv(&environment);
  auto range = [&](int part, std::size_t& begin, std::size_t& end) {
    begin = count * part / parts;
    end = count * (part + 1) / parts;
  };
  std::vector<std::thread> threads;
  std::vector<int> leftOver;
  for (int part = 1; part < parts; ++part) {
    try {
      // part is captured by value because the loop changes it; the other captures are locals that
      // outlive the threads, joined before the return.
      threads.emplace_back([&, part] {
        fesetenv(&environment);
        std::size_t begin, end;
        range(part, begin, end);
        work(begin, end, part);
      });
    } catch (const std::system_error&) {
      leftOver.push_back(part);  // no thread: done here
    }
  }
  std::size_t begin, end;
  range(0, begin, end);
  work(begin, end, 0);
  // Each left-over part keeps its own number, so whatever work stores by part is still filled.
  for (int part : leftOver) {
    range(part, begin, end);
    work(begin, end, part);
  }
  for (std::thread& thread : threads) thread.join();
  return parts;
}

// For example, 1000 pieces and edges together give 401,000,000 when the settings name no limit.
std::uint64_t ScanLimit(const HiddenScene& scene, const HiddenPieces& pieces) {
  if (scene.settings.scanLimit != 0) return scene.settings.scanLimit;
  const std::uint64_t count = pieces.segments.size() + pieces.arcs.size() + pieces.points.size() + scene.edges.size();
  return std::uint64_t{400000000} + std::uint64_t{1000} * count;
}

bool CutPieces(const HiddenScene& scene, const HiddenPieces& pieces, int workers, HiddenResults& results) {
  results = HiddenResults{};
  std::vector<Block> blocks;
  AddBlocks(Kind::Segment, pieces.segments.size(), blocks);
  AddBlocks(Kind::Arc, pieces.arcs.size(), blocks);
  AddBlocks(Kind::Point, pieces.points.size(), blocks);
  AddBlocks(Kind::Edge, scene.edges.size(), blocks);
  Shared shared;
  shared.scene = &scene;
  shared.pieces = &pieces;
  shared.blocks = &blocks;
  shared.limit = ScanLimit(scene, pieces);
  std::vector<std::thread> threads;
  for (int w = 0; w < workers && static_cast<std::size_t>(w) < blocks.size(); ++w) {
    try {
      threads.emplace_back(RunWorker, std::ref(shared));
    } catch (const std::system_error&) {
      break;  // fewer threads: the calling thread cuts what they leave
    }
  }
  // Joining comes before any block is read: it makes the workers' writes visible here and ends
  // their use of shared.
  for (std::thread& thread : threads) thread.join();
  // What no worker cut, or cut with a fault, is cut here, in order.
  std::uint64_t scanned = shared.scanned.load();
  bool over = shared.over.load();
  {
    HiddenWork work;
    HiddenCut cut;
    // With no workers this loop cuts everything.
    for (Block& block : blocks) {
      if (over) break;
      if (block.done) continue;
      CutBlock(scene, pieces, block, work, cut);
      scanned += block.scanned;
      over = scanned > shared.limit;
    }
  }
  // Blocks may be uncut at this point, so nothing has been put into results yet.
  if (over) return false;
  StartCuts(pieces.segments.size(), results.segments);
  StartCuts(pieces.arcs.size(), results.arcs);
  StartCuts(scene.edges.size(), results.edges);
  results.pointHidden.reserve(pieces.points.size());
  // Blocks of a kind were added by rising index, so appending them in this order restores the
  // order of the pieces, whichever thread cut them.
  for (const Block& block : blocks) {
    results.scanned += block.scanned;
    results.refused += block.refused;
    switch (block.kind) {
      case Kind::Segment:
        AppendBlock(block, results.segments);
        break;
      case Kind::Arc:
        AppendBlock(block, results.arcs);
        break;
      case Kind::Edge:
        AppendBlock(block, results.edges);
        break;
      case Kind::Point:
        results.pointHidden.insert(results.pointHidden.end(), block.startsHidden.begin(), block.startsHidden.end());
        break;
    }
  }
  return true;
}

// Needs i below the number of pieces. Equal neighbouring offsets give a cut without turns: the
// piece is wholly in its first state.
void CutOf(const HiddenCuts& cuts, std::size_t i, HiddenCut& cut) {
  cut.startsHidden = cuts.startsHidden[i] != 0;
  cut.turns.assign(cuts.turns.begin() + cuts.first[i], cuts.turns.begin() + cuts.first[i + 1]);
}
