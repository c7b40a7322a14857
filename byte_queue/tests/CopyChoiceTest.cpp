// The writer's choice between plain and streamed long copies, against a
// simulated handoff whose throughput depends on the method: a machine whose
// two CPUs share a fast cache (plain copies faster) or pass lines slowly
// between their caches (streamed copies far faster), either one changing into
// the other while the queue runs, and a full ring, where the writer advances
// only as fast as the reader takes bytes written a lap earlier.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>

#include "CopyChoice.h"

namespace {

constexpr std::uint32_t kChunk = 64 * 1024;
constexpr std::uint32_t kRing = 1000000;
constexpr std::uint64_t kMiB = 1u << 20;

std::int64_t g_now = 0;
int g_clockReads = 0;

std::int64_t fakeNow() {
    ++g_clockReads;
    return g_now;
}

// Bytes per nanosecond of the whole handoff, by method.
struct Machine {
    double plain;
    double streamed;

    double rateOf(LongCopy how) const { return how == LongCopy::Plain ? plain : streamed; }
};

constexpr Machine kSharedCache = {20.0, 11.0};
constexpr Machine kSlowTransfer = {2.0, 12.0};

// Runs the writer's side of a queue through a simulated machine. With
// `fullRing` the reader is the slower side: the ring stays full, and each
// copy of the writer waits until the reader has taken as many of the oldest
// bytes, at the rate of the method that wrote them.
class Handoff {
public:
    Handoff(LongCopyChooser& chooser, bool fullRing, LongCopy filledWith) : m_chooser(chooser), m_full(fullRing) {
        if (m_full) {
            m_ring.push_back({filledWith, kRing});
        }
    }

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
            if (m_full) {
                take(machine, kChunk);
                m_ring.push_back({how, kChunk});
            } else {
                g_now += static_cast<std::int64_t>(kChunk / machine.rateOf(how));
            }
            m_chooser.copied(kChunk, m_full ? kRing : kChunk, fakeNow);
        }
        return plain;
    }

    int changes() const { return m_changes; }

private:
    struct Written {
        LongCopy how;
        std::uint32_t bytes;
    };

    void take(const Machine& machine, std::uint32_t n) {
        while (n > 0) {
            Written& oldest = m_ring.front();
            const std::uint32_t part = oldest.bytes < n ? oldest.bytes : n;
            g_now += static_cast<std::int64_t>(part / machine.rateOf(oldest.how));
            oldest.bytes -= part;
            n -= part;
            if (oldest.bytes == 0) {
                m_ring.pop_front();
            }
        }
    }

    LongCopyChooser& m_chooser;
    bool m_full;
    std::deque<Written> m_ring;
    LongCopy m_last = LongCopy::Plain;
    int m_changes = 0;
};

struct SettleCase {
    const char* name;
    Machine machine;
    LongCopy first;
    bool fullRing;
    LongCopy faster;
};

void PrintTo(const SettleCase& c, std::ostream* os) {
    *os << c.name;
}

const SettleCase kSettleCases[] = {
    {"SharedCacheStartingPlain", kSharedCache, LongCopy::Plain, false, LongCopy::Plain},
    {"SharedCacheStartingStreamed", kSharedCache, LongCopy::Streamed, false, LongCopy::Plain},
    {"SlowTransferStartingPlain", kSlowTransfer, LongCopy::Plain, false, LongCopy::Streamed},
    {"SlowTransferStartingStreamed", kSlowTransfer, LongCopy::Streamed, false, LongCopy::Streamed},
    {"SharedCacheFullRing", kSharedCache, LongCopy::Streamed, true, LongCopy::Plain},
    {"SlowTransferFullRing", kSlowTransfer, LongCopy::Plain, true, LongCopy::Streamed},
};

class LongCopyChoice : public ::testing::TestWithParam<SettleCase> {};

// Within a few epochs the faster method is in use; the slower one is tried
// less and less often and carries only a few percent of the bytes.
TEST_P(LongCopyChoice, SettlesOnTheFasterMethod) {
    const SettleCase& c = GetParam();
    LongCopyChooser chooser(c.first, true);
    Handoff handoff(chooser, c.fullRing, c.first);

    const std::uint64_t plainAtStart = handoff.run(c.machine, 16 * kMiB);
    EXPECT_EQ(chooser.method(), c.faster);
    const std::uint64_t rest = 1024 * kMiB;
    const std::uint64_t plain = handoff.run(c.machine, rest);
    const std::uint64_t slower = c.faster == LongCopy::Plain ? rest - plain : plain;
    EXPECT_LT(slower, rest / 50) << "plain at the start: " << plainAtStart / kMiB << " MiB";
    EXPECT_LT(handoff.changes(), 30);
    EXPECT_EQ(chooser.method(), c.faster);
}

INSTANTIATE_TEST_SUITE_P(Cases, LongCopyChoice, ::testing::ValuesIn(kSettleCases),
                         [](const ::testing::TestParamInfo<SettleCase>& param) {
                             return std::string(param.param.name);
                         });

// When plain copies, long in use, suddenly pass lines slowly, the very next
// epochs show it and streaming takes over at once, not after the long
// interval between trials that the plain copies had earned.
TEST(LongCopyChoiceChange, PlainCollapsingGivesWayAtOnce) {
    for (const bool fullRing : {false, true}) {
        SCOPED_TRACE(fullRing ? "full ring" : "ring nearly empty");
        LongCopyChooser chooser(LongCopy::Plain, true);
        Handoff handoff(chooser, fullRing, LongCopy::Plain);
        handoff.run(kSharedCache, 512 * kMiB);
        ASSERT_EQ(chooser.method(), LongCopy::Plain);

        // The epoch under way, and later the trials of plain copies.
        const std::uint64_t plain = handoff.run(kSlowTransfer, 32 * kMiB);
        EXPECT_LE(plain, 8 * kMiB);
    }
}

// Streamed copies are no slower after the change, so only the trials find
// that plain ones have become faster; they still come often enough.
TEST(LongCopyChoiceChange, StreamingGivesWayAtTheNextTrial) {
    LongCopyChooser chooser(LongCopy::Plain, true);
    Handoff handoff(chooser, false, LongCopy::Plain);
    handoff.run(kSlowTransfer, 1024 * kMiB);
    ASSERT_EQ(chooser.method(), LongCopy::Streamed);

    const std::uint64_t plain = handoff.run(kSharedCache, (LongCopyChooser::kMaxGap + 8) * kMiB);
    EXPECT_GT(plain, 0u);
    EXPECT_EQ(chooser.method(), LongCopy::Plain);
}

TEST(LongCopyChoiceChange, WithoutStreamingEveryCopyIsPlainAndUntimed) {
    LongCopyChooser chooser(LongCopy::Streamed, false);
    Handoff handoff(chooser, false, LongCopy::Plain);
    g_clockReads = 0;
    const std::uint64_t bytes = 6 * 1024 * kMiB;  // the byte counts wrap
    EXPECT_EQ(handoff.run(kSlowTransfer, bytes), bytes);
    EXPECT_EQ(g_clockReads, 0);
}

}  // namespace
