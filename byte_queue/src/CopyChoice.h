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
// epoch; at its end the clock is read once, and the better rate of the last
// two epochs is kept for the method in use (one epoch alone may have lost
// time to an interruption of either thread). That is the rate of the whole
// handoff whichever side is slower; the writer's own pace would also count
// the filling of free room in the ring, which a method whose writes are quick
// but whose lines are slow to read does fast for a while.
//
// Now and then, and at once when the method in use falls well below the rate
// the other one last had, one epoch is tried with the other method; it takes
// over if it was clearly faster. Bytes in the ring when the method changes
// were written the old way, so after every change the reader's next that many
// bytes are not timed. A trial is watched every kCheckBytes and given up as
// soon as it can no longer win, or while the old bytes drain, as soon as the
// reader's progress since it began has fallen under half the rate of the
// method in use: a trial of the slower method then costs little. Trials that
// lose come at longer and longer intervals, up to kMaxGap epochs.
//
// What a queue has learnt, the method, the interval and both rates, is also
// kept for the process, and new queues start from it: the two threads of a
// new queue most likely run where those of the last one did. Its first trial
// still comes after kMinGap epochs, as its chunks may be of another size,
// for which the other method may be the faster.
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
    static constexpr std::uint32_t kCheckBytes = 64u << 10;
    static constexpr std::uint16_t kMinGap = 4;
    static constexpr std::uint16_t kMaxGap = 128;

    // What a chooser starts from; rates in bytes per microsecond, 0 for one
    // never measured.
    struct Start {
        LongCopy method = LongCopy::Plain;
        std::uint16_t gap = kMinGap;
        std::uint32_t plainRate = 0;
        std::uint32_t streamedRate = 0;
    };

    // Without `canStream` every long copy is plain and the clock is never
    // read.
    LongCopyChooser(const Start& start, bool canStream);

    // What queues in this process have learnt so far.
    static Start learnt();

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

private:
    enum class Phase : std::uint8_t { Off, Settling, Timing };

    static LongCopy other(LongCopy m) { return m == LongCopy::Plain ? LongCopy::Streamed : LongCopy::Plain; }
    std::uint32_t& rateOf(LongCopy m) { return m_rate[m == LongCopy::Plain ? 0 : 1]; }

    void endPhase(Clock now);
    void startPhase(Phase phase, std::uint32_t goal);
    bool trialLost(std::int64_t elapsed);
    void endTrial(bool won, std::uint32_t rate, std::int64_t t);

    std::int64_t m_start = 0;      // clock reading that began the epoch or trial
    std::uint32_t m_taken = 0;     // bytes the reader took in this phase
    std::uint32_t m_goal = 0;      // bytes that end it
    std::uint32_t m_target = 0;    // bytes at which to look next
    std::uint32_t m_held = 0;      // bytes in the ring after the last long copy
    std::uint32_t m_rate[2] = {};  // last rate of Plain and Streamed, bytes per microsecond
    std::uint32_t m_lastRate = 0;  // of the last epoch with the method in use
    std::uint16_t m_untilTrial;
    std::uint16_t m_gap;
    LongCopy m_current;
    bool m_trying = false;
    Phase m_phase;
};
