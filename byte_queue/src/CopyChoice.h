#pragma once

#include <cstdint>

// How the writer puts a long chunk into the ring.
//
// Plain copies leave the lines in the writing CPU's cache, from where the
// reading CPU fetches them; where the two share a cache that is the fastest
// way across. Streamed copies send the lines to memory past the writer's
// cache, from where the reader fetches them; that is slower than a shared
// cache but far faster where moving a line from one CPU's cache to the
// other's is slow. Which case holds depends on where the two threads run, and
// on a virtual machine that can change while they run.
enum class LongCopy : std::uint8_t { Plain, Streamed };

// Chooses between the two by the throughput the writer sees, and keeps
// checking. Long copies are counted in epochs of kEpochBytes; at the end of
// each the clock is read once and the epoch's rate (bytes over the wall time
// since the last reading, waits for room included, so it is the rate of the
// whole handoff whichever side is slower) is kept for the method in use. Now
// and then, and at once when the method in use falls well below the rate the
// other one last had, one epoch is tried with the other method; it takes over
// if it was clearly faster. Trials that lose come at longer and longer
// intervals, up to kMaxGap epochs.
//
// Bytes already in the ring when the method changes were written the old way,
// and while the ring is full the writer only advances as fast as the reader
// takes them; so after every change the next that many bytes are not timed.
//
// The state is a few words that only the writer touches; it lives in the
// queue's block, which reserves room for it.
class LongCopyChooser {
public:
    // Monotonic time in nanoseconds.
    using Clock = std::int64_t (*)();

    static constexpr std::uint32_t kEpochBytes = 1u << 20;
    static constexpr std::uint32_t kMinGap = 4;
    static constexpr std::uint32_t kMaxGap = 512;

    // `first` is the method to start with; without `canStream` every long
    // copy is plain and the clock is never read.
    LongCopyChooser(LongCopy first, bool canStream);

    LongCopy method() const { return m_trying ? other(m_current) : m_current; }

    // After a long copy of n bytes made with method(); `held` is how many
    // bytes the ring holds now.
    void copied(std::uint32_t n, std::uint32_t held, Clock now) {
        m_pending += n;
        if (m_pending >= m_target) {
            endPhase(held, now);
        }
    }

    // The method that last won a trial anywhere in the process, or Plain;
    // new queues start with it.
    static LongCopy lastWinner();

private:
    enum class Phase : std::uint8_t { Off, Settling, Timing };

    static LongCopy other(LongCopy m) { return m == LongCopy::Plain ? LongCopy::Streamed : LongCopy::Plain; }
    std::uint32_t& rateOf(LongCopy m) { return m_rate[m == LongCopy::Plain ? 0 : 1]; }

    void endPhase(std::uint32_t held, Clock now);
    void settle(std::uint32_t held);

    std::int64_t m_start = 0;      // clock reading that began the epoch
    std::uint32_t m_pending = 0;   // bytes copied in this phase
    std::uint32_t m_target = 0;    // bytes that end it
    std::uint32_t m_rate[2] = {};  // last rate of Plain and Streamed, bytes per microsecond
    std::uint32_t m_untilTrial = kMinGap;
    std::uint32_t m_gap = kMinGap;
    LongCopy m_current;
    bool m_trying = false;
    Phase m_phase;
};
