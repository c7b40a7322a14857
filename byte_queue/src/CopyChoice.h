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

// Chooses between the two by the throughput of the handoff, and keeps
// checking. The writer follows how far the reader has got: from the bytes the
// ring held after its last long copy, the bytes it has just added and the
// bytes the ring holds now. Each kEpochBytes taken by the reader make an
// epoch; at its end the clock is read once and the epoch's rate is kept for
// the method in use. That is the rate of the whole handoff whichever side is
// slower; the writer's own pace would also count the filling of free room in
// the ring, which a method whose writes are quick but whose lines are slow to
// read does fast for a while. Now and then, and at once when the method in
// use falls well below the rate the other one last had, one epoch is tried
// with the other method; it takes over if it was clearly faster. Trials that
// lose come at longer and longer intervals, up to kMaxGap epochs.
//
// Bytes in the ring when the method changes were written the old way, so
// after every change the reader's next that many bytes are not timed.
//
// The state is a few words that only the writer touches; it lives in the
// queue's block, which reserves room for it. Short copies between long ones
// are not followed, so the reader's progress over them is partly missed;
// that slows both methods' rates alike.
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
        const std::uint32_t before = m_held + n;
        m_taken += before > held ? before - held : 0;
        m_held = held;
        if (m_taken >= m_target) {
            endPhase(now);
        }
    }

    // The method that last won a trial anywhere in the process, or Plain;
    // new queues start with it.
    static LongCopy lastWinner();

private:
    enum class Phase : std::uint8_t { Off, Settling, Timing };

    static LongCopy other(LongCopy m) { return m == LongCopy::Plain ? LongCopy::Streamed : LongCopy::Plain; }
    std::uint32_t& rateOf(LongCopy m) { return m_rate[m == LongCopy::Plain ? 0 : 1]; }

    void endPhase(Clock now);
    void settle();

    std::int64_t m_start = 0;      // clock reading that began the epoch
    std::uint32_t m_taken = 0;     // bytes the reader took in this phase
    std::uint32_t m_target = 0;    // bytes that end it
    std::uint32_t m_held = 0;      // bytes in the ring after the last long copy
    std::uint32_t m_rate[2] = {};  // last rate of Plain and Streamed, bytes per microsecond
    std::uint32_t m_untilTrial = kMinGap;
    std::uint32_t m_gap = kMinGap;
    LongCopy m_current;
    bool m_trying = false;
    Phase m_phase;
};
