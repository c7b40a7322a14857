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
constexpr std::uint32_t kRingChunks = 15;  // a ring of about 1 MB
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

// The writer's side of a queue of kRingChunks chunks: it waits for room, its
// copy takes the time of its method's writing pace, and the reader takes each
// chunk once it is in and the one before is out, at the reading pace of the
// method that wrote it.
class Handoff {
public:
    explicit Handoff(LongCopyChooser& chooser) : m_chooser(chooser) {}

    // Moves `bytes` in long copies; returns the bytes that went in plainly.
    std::uint64_t run(const Machine& machine, std::uint64_t bytes) {
        std::uint64_t plain = 0;
        for (std::uint64_t done = 0; done < bytes; done += kChunk) {
            const LongCopy how = m_chooser.method();
            plain += how == LongCopy::Plain ? kChunk : 0;
            if (how != m_last) {
                ++m_changes;
                m_last = how;
            }
            if (m_readEnds.size() == kRingChunks) {
                g_now = m_readEnds.front() > g_now ? m_readEnds.front() : g_now;
            }
            g_now += static_cast<std::int64_t>(kChunk / machine.of(how).write);
            const std::int64_t readStart = m_lastReadEnd > g_now ? m_lastReadEnd : g_now;
            m_lastReadEnd = readStart + static_cast<std::int64_t>(kChunk / machine.of(how).read);
            m_readEnds.push_back(m_lastReadEnd);
            while (!m_readEnds.empty() && m_readEnds.front() <= g_now) {
                m_readEnds.pop_front();
            }
            m_chooser.copied(kChunk, static_cast<std::uint32_t>(m_readEnds.size()) * kChunk, fakeNow);
        }
        return plain;
    }

    int changes() const { return m_changes; }

private:
    LongCopyChooser& m_chooser;
    std::deque<std::int64_t> m_readEnds;  // of the chunks in the ring
    std::int64_t m_lastReadEnd = 0;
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

// A new queue starts where the last one got to: with its method, its
// interval between trials and both rates. It tries the other method once
// early on, since its chunks may differ, and then seldom, so it spends little
// time on trials that the last one has already lost again and again.
TEST(LongCopyChoiceChange, NewQueuesStartFromWhatEarlierOnesLearnt) {
    LongCopyChooser first(startingWith(LongCopy::Plain), true);
    Handoff(first).run(kSlowTransfer, 512 * kMiB);

    const LongCopyChooser::Start learnt = LongCopyChooser::learnt();
    EXPECT_EQ(learnt.method, LongCopy::Streamed);
    EXPECT_EQ(learnt.gap, LongCopyChooser::kMaxGap);
    EXPECT_GT(learnt.streamedRate, learnt.plainRate);

    LongCopyChooser second(learnt, true);
    Handoff handoff(second);
    EXPECT_EQ(handoff.run(kSlowTransfer, 2 * kMiB), 0u);
    EXPECT_LE(handoff.run(kSlowTransfer, 256 * kMiB), kMiB);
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
