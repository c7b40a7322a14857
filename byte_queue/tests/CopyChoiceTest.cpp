// The writer's choice between plain and streamed long copies, against a
// simulated handoff in which each method has its own pace of writing and of
// reading what it wrote: a machine whose two CPUs share a fast cache (plain
// copies faster), or pass lines slowly between their caches (streamed copies
// far faster), either one changing into the other while the queue runs, with
// the reader or the writer the slower side.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>

#include "CopyChoice.h"

namespace {

constexpr std::uint32_t kChunk = 64 * 1024;
constexpr std::uint32_t kRingBytes = 16 * kChunk;
// How much slower the first lap of a new ring is written.
constexpr double kFirstTouch = 8.0;
constexpr std::uint64_t kMiB = 1u << 20;

LongCopyChooser::Start startingWith(LongCopy method) {
    LongCopyChooser::Start start;
    start.method = method;
    return start;
}

std::int64_t g_now = 0;
int g_clockReads = 0;

std::int64_t fakeNow() {
    ++g_clockReads;
    return g_now;
}

// Bytes per nanosecond that the writer puts in and the reader takes out,
// by the method that wrote them.
struct Pace {
    double write;
    double read;
};

struct Machine {
    Pace plain;
    Pace streamed;

    const Pace& of(LongCopy how) const { return how == LongCopy::Plain ? plain : streamed; }
};

// Streamed writes are quick, but the reader fetches their lines from memory;
// plain ones come through the shared cache at nearly twice that. A trial of
// streaming that began with room in the ring fills it at the writing pace.
constexpr Machine kSharedCache = {{20.0, 24.0}, {40.0, 11.0}};
constexpr Machine kSharedCacheSlowWriter = {{20.0, 30.0}, {11.0, 30.0}};
// Every plain line travels slowly, both when the writer takes it from the
// reader's cache and when the reader takes it back.
constexpr Machine kSlowTransfer = {{3.0, 2.0}, {40.0, 12.0}};

// The writer's side of a queue of kRingBytes: it waits for room, its copy of
// a chunk takes the time of its method's writing pace, and the reader takes
// each chunk once it is in and the one before is out, at the reading pace of
// the method that wrote it.
class Handoff {
public:
    explicit Handoff(LongCopyChooser& chooser, std::uint32_t chunk = kChunk) : m_chooser(chooser), m_chunk(chunk) {}

    // Moves `bytes` in long copies; returns the bytes that went in plainly.
    std::uint64_t run(const Machine& machine, std::uint64_t bytes) {
        std::uint64_t plain = 0;
        for (std::uint64_t done = 0; done < bytes; done += m_chunk) {
            const LongCopy how = m_chooser.method();
            const bool trying = m_chooser.trying();
            plain += how == LongCopy::Plain ? m_chunk : 0;
            if (how != m_last) {
                ++m_changes;
                m_last = how;
            }
            if (m_readEnds.size() == kRingBytes / m_chunk) {
                g_now = m_readEnds.front() > g_now ? m_readEnds.front() : g_now;
            }
            // The first lap writes to memory the process has never touched.
            const double newMemory = m_written < kRingBytes ? kFirstTouch : 1.0;
            m_written += m_chunk;
            g_now += static_cast<std::int64_t>(m_chunk / machine.of(how).write * newMemory);
            const std::int64_t readStart = m_lastReadEnd > g_now ? m_lastReadEnd : g_now;
            m_lastReadEnd = readStart + static_cast<std::int64_t>(m_chunk / machine.of(how).read);
            m_readEnds.push_back(m_lastReadEnd);
            while (!m_readEnds.empty() && m_readEnds.front() <= g_now) {
                m_readEnds.pop_front();
            }
            const auto held = static_cast<std::uint32_t>(m_readEnds.size()) * m_chunk;
            if (trying) {
                m_chooser.copied(m_chunk, held, fakeNow);
            }
            if (m_written % kRingBytes == 0) {
                m_chooser.lapDone(m_chunk, held, kRingBytes, fakeNow);
            }
        }
        return plain;
    }

    int changes() const { return m_changes; }

private:
    LongCopyChooser& m_chooser;
    std::uint32_t m_chunk;
    std::uint64_t m_written = 0;
    std::deque<std::int64_t> m_readEnds;  // of the chunks in the ring
    std::int64_t m_lastReadEnd = g_now;
    LongCopy m_last = LongCopy::Plain;
    int m_changes = 0;
};

struct SettleCase {
    const char* name;
    Machine machine;
    LongCopy first;
    LongCopy faster;
};

void PrintTo(const SettleCase& c, std::ostream* os) {
    *os << c.name;
}

const SettleCase kSettleCases[] = {
    {"SharedCacheStartingPlain", kSharedCache, LongCopy::Plain, LongCopy::Plain},
    {"SharedCacheStartingStreamed", kSharedCache, LongCopy::Streamed, LongCopy::Plain},
    {"SharedCacheSlowWriterStartingPlain", kSharedCacheSlowWriter, LongCopy::Plain, LongCopy::Plain},
    {"SharedCacheSlowWriterStartingStreamed", kSharedCacheSlowWriter, LongCopy::Streamed, LongCopy::Plain},
    {"SlowTransferStartingPlain", kSlowTransfer, LongCopy::Plain, LongCopy::Streamed},
    {"SlowTransferStartingStreamed", kSlowTransfer, LongCopy::Streamed, LongCopy::Streamed},
};

class LongCopyChoice : public ::testing::TestWithParam<SettleCase> {};

// Within a few epochs the faster method is in use; the slower one is tried
// less and less often, and each trial is given up early, so that the handoff
// runs nearly as fast as with the faster method alone.
TEST_P(LongCopyChoice, SettlesOnTheFasterMethod) {
    const SettleCase& c = GetParam();
    LongCopyChooser chooser(startingWith(c.first), true);
    Handoff handoff(chooser);

    const std::uint64_t start = 16 * kMiB;
    const std::uint64_t plainAtStart = handoff.run(c.machine, start);
    const std::uint64_t slowerAtStart = c.faster == LongCopy::Plain ? start - plainAtStart : plainAtStart;
    EXPECT_LT(slowerAtStart, start / 2);

    const std::uint64_t rest = 1024 * kMiB;
    const std::int64_t began = g_now;
    handoff.run(c.machine, rest);
    const Pace& faster = c.machine.of(c.faster);
    const double alone = static_cast<double>(rest) / (faster.write < faster.read ? faster.write : faster.read);
    const double efficiency = alone / static_cast<double>(g_now - began);
    EXPECT_GT(efficiency, 0.97);
    EXPECT_LT(handoff.changes(), 40);
}

INSTANTIATE_TEST_SUITE_P(Cases, LongCopyChoice, ::testing::ValuesIn(kSettleCases),
                         [](const ::testing::TestParamInfo<SettleCase>& param) {
                             return std::string(param.param.name);
                         });

// When plain copies, long in use, suddenly pass lines slowly, the very next
// epochs show it and streaming takes over at once, not after the long
// interval between trials that the plain copies had earned.
TEST(LongCopyChoiceChange, PlainCollapsingGivesWayAtOnce) {
    for (const Machine& before : {kSharedCache, kSharedCacheSlowWriter}) {
        SCOPED_TRACE(&before == &kSharedCache ? "reader slower" : "writer slower");
        LongCopyChooser chooser(startingWith(LongCopy::Plain), true);
        Handoff handoff(chooser);
        handoff.run(before, 512 * kMiB);
        ASSERT_EQ(chooser.method(), LongCopy::Plain);

        // The epoch under way, and later the trials of plain copies.
        const std::uint64_t plain = handoff.run(kSlowTransfer, 32 * kMiB);
        EXPECT_LE(plain, 8 * kMiB);
    }
}

// Streamed copies are no slower after the change, so only the trials find
// that plain ones have become faster; they still come often enough.
TEST(LongCopyChoiceChange, StreamingGivesWayAtTheNextTrial) {
    LongCopyChooser chooser(startingWith(LongCopy::Plain), true);
    Handoff handoff(chooser);
    handoff.run(kSlowTransfer, 1024 * kMiB);
    ASSERT_EQ(chooser.method(), LongCopy::Streamed);

    const std::uint64_t plain = handoff.run(kSharedCache, (LongCopyChooser::kMaxGap + 8) * kMiB);
    EXPECT_GT(plain, 0u);
    EXPECT_EQ(chooser.method(), LongCopy::Plain);
}

// A program that makes queue after queue: each starts where the last one
// got to, with its method, both rates and its count of epochs to the next
// trial, so that short-lived queues neither repeat trials that have been
// lost again and again nor stop trying altogether.
TEST(LongCopyChoiceChange, NewQueuesGoOnFromWhereEarlierOnesGotTo) {
    const std::uint64_t queueBytes = 32 * kMiB;  // less than kMaxGap epochs
    LongCopyChooser first(startingWith(LongCopy::Plain), true);
    Handoff(first).run(kSlowTransfer, 512 * kMiB);
    const LongCopyChooser::Start learnt = LongCopyChooser::learnt();
    EXPECT_EQ(learnt.method, LongCopy::Streamed);
    EXPECT_EQ(learnt.gap, LongCopyChooser::kMaxGap);
    EXPECT_GT(learnt.streamedRate, learnt.plainRate);

    std::uint64_t plain = 0;
    for (int i = 0; i < 16; ++i) {
        LongCopyChooser next(LongCopyChooser::learnt(), true);
        plain += Handoff(next).run(kSlowTransfer, queueBytes);
    }
    EXPECT_LE(plain, 2 * kMiB);

    // Plain copies become the faster ones: a trial in one of the next
    // queues finds it, though none lives for kMaxGap epochs.
    for (int i = 0; i < LongCopyChooser::kMaxGap / 32 + 1; ++i) {
        LongCopyChooser next(LongCopyChooser::learnt(), true);
        Handoff(next).run(kSharedCache, queueBytes);
    }
    LongCopyChooser last(LongCopyChooser::learnt(), true);
    EXPECT_GT(Handoff(last).run(kSharedCache, queueBytes), queueBytes * 9 / 10);
}

// A queue that has long found plain copies the faster, for chunks of kChunk,
// and is far from its next trial.
LongCopyChooser::Start settledOnPlain() {
    LongCopyChooser::Start start;
    start.method = LongCopy::Plain;
    start.gap = LongCopyChooser::kMaxGap;
    start.untilTrial = 100;
    start.plainRate = 20000;
    start.streamedRate = 11000;
    start.sizeClass = LongCopyChooser::sizeClassOf(kChunk);
    return start;
}

// Which method is faster may depend on the chunks' size: a new queue whose
// chunks are of another size than those last timed tries the other method
// early on, one with chunks of the same size only when its turn comes.
TEST(LongCopyChoiceChange, ChunksOfAnotherSizeAreTriedEarly) {
    const LongCopyChooser::Start start = settledOnPlain();

    LongCopyChooser same(start, true);
    EXPECT_EQ(Handoff(same, kChunk).run(kSharedCache, 16 * kMiB), 16 * kMiB);
    LongCopyChooser other(start, true);
    EXPECT_LT(Handoff(other, 1024).run(kSharedCache, 16 * kMiB), 16 * kMiB);
}

// The first lap of a new ring is slow whatever the method; it must not look
// like plain copies gone slow and hand the queue to streamed ones.
TEST(LongCopyChoiceChange, TheFirstLapOfTheRingIsNotTimed) {
    const LongCopyChooser::Start start = settledOnPlain();

    LongCopyChooser chooser(start, true);
    EXPECT_EQ(Handoff(chooser).run(kSharedCache, 16 * kMiB), 16 * kMiB);
}

TEST(LongCopyChoiceChange, WithoutStreamingEveryCopyIsPlainAndUntimed) {
    LongCopyChooser chooser(startingWith(LongCopy::Streamed), false);
    Handoff handoff(chooser);
    g_clockReads = 0;
    const std::uint64_t bytes = 6 * 1024 * kMiB;  // the byte counts wrap
    EXPECT_EQ(handoff.run(kSlowTransfer, bytes), bytes);
    EXPECT_EQ(g_clockReads, 0);
}

}  // namespace
