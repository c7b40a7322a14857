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
// checking.
//
// The rate of the method in use is taken over whole laps of the writer around
// the ring, about kEpochBytes at a time (an epoch): each lap the writer puts
// in exactly a ring's worth of bytes, and the bytes the ring holds at the
// start and at the end of the epoch say how far the reader got meanwhile.
// That is the rate of the whole handoff whichever side is slower (the
// writer's own pace would also count the filling of free room in the ring,
// which a method whose writes are quick but whose lines are slow to read does
// fast for a while), and it costs the writer nothing but a look at the clock
// once per epoch: the state here shares its cache line with the position
// words, which the reader takes over after every call, and only the method
// is read on every long copy. The better rate of the last two epochs is kept
// (one epoch alone may have lost time to an interruption of either thread).
// The first lap of a new ring is not timed: its memory is new to the process
// and first has to be provided.
//
// Now and then, and at once when the method in use falls well below the rate
// the other one last had, the other method is tried; it takes over if it was
// clearly faster. A trial follows the reader after every long copy, from the
// bytes the ring held after the last one, the bytes just added and the bytes
// it holds now. The bytes in the ring when it begins were written the old
// way, so the reader's next that many bytes are not timed; then kEpochBytes
// are. Every kCheckBytes the trial is given up if it cannot win any more, or
// runs at under half the rate of the method in use, or after a quarter of its
// bytes at under seven eighths of it; while the old bytes drain, as soon as
// the reader's progress since the trial began has fallen under half that
// rate. A trial of the slower method then costs little. Trials that lose
// come at longer and longer intervals, up to kMaxGap epochs.
//
// What a queue has learnt, the method, both rates, the interval between
// trials and how many epochs remain until the next, is kept for the process
// as well, and new queues start from it: the two threads of a new queue most
// likely run where those of the last one did, and a program that makes many
// short-lived queues still tries the other method now and then. Only if the
// new queue's chunks are of another size (by powers of two) than the last
// ones timed does it try the other method early on, as that may be the
// faster one for them.
//
// Only the writer uses a chooser; it lives in the queue's block, which
// reserves room for it.
class LongCopyChooser {
public:
    // Monotonic time in nanoseconds.
    using Clock = std::int64_t (*)();

    static constexpr std::uint32_t kEpochBytes = 1u << 20;
    static constexpr std::uint32_t kCheckBytes = 64u << 10;
    static constexpr std::uint16_t kMinGap = 4;
    static constexpr std::uint16_t kMaxGap = 128;

    // What a chooser starts from; rates in bytes per microsecond, 0 for one
    // never measured; the size class of the chunks last timed (see
    // sizeClassOf), 0 for none.
    struct Start {
        LongCopy method = LongCopy::Plain;
        std::uint16_t gap = kMinGap;
        std::uint16_t untilTrial = kMinGap;
        std::uint32_t plainRate = 0;
        std::uint32_t streamedRate = 0;
        std::uint8_t sizeClass = 0;
    };

    // Without `canStream` every long copy is plain and the clock is never
    // read.
    LongCopyChooser(const Start& start, bool canStream);

    // What queues in this process have learnt so far.
    static Start learnt();

    // The number of significant bits of n: chunks within a power of two of
    // each other are of one class.
    static std::uint8_t sizeClassOf(std::uint32_t n);

    // How to make the next long copy.
    LongCopy method() const { return m_trying ? other(m_current) : m_current; }

    // Whether a trial is under way: then the writer reports every long copy
    // to copied().
    bool trying() const { return m_trying; }

    // After a long copy of n bytes while trying(); `held` is how many bytes
    // the ring holds now.
    void copied(std::uint32_t n, std::uint32_t held, Clock now) {
        const std::uint32_t before = m_held + n;
        m_taken += before > held ? before - held : 0;
        m_held = held;
        if (m_taken >= m_target) {
            lookAtTrial(now);
        }
    }

    // After a copy of n bytes, long or short, that took the write position
    // to the end of a ring of `capacity` bytes; `held` is how many bytes the
    // ring holds now.
    void lapDone(std::uint32_t n, std::uint32_t held, std::uint32_t capacity, Clock now);

private:
    enum class Phase : std::uint8_t { Off, Starting, Laps, Draining, Trial };

    static LongCopy other(LongCopy m) { return m == LongCopy::Plain ? LongCopy::Streamed : LongCopy::Plain; }
    std::uint32_t& rateOf(LongCopy m) { return m_rate[m == LongCopy::Plain ? 0 : 1]; }

    void startEpoch(std::int64_t t, std::uint32_t held);
    void startTrial(std::int64_t t, std::uint32_t held);
    void lookAtTrial(Clock now);
    bool trialLost(std::int64_t elapsed) const;
    void endTrial(bool won, std::uint32_t rate);
    void share() const;

    std::int64_t m_start = 0;      // clock reading that began the epoch or trial phase
    std::uint32_t m_taken = 0;     // trial: bytes the reader took in this phase
    std::uint32_t m_goal = 0;      // trial: bytes that end the phase
    std::uint32_t m_target = 0;    // trial: bytes at which to look next
    std::uint32_t m_held = 0;      // bytes in the ring after the last copy looked at
    std::uint32_t m_rate[2] = {};  // last rate of Plain and Streamed, bytes per microsecond
    std::uint32_t m_lastRate = 0;  // of the last epoch with the method in use
    std::uint16_t m_untilTrial;
    std::uint16_t m_gap;
    std::uint8_t m_laps = 0;      // done in this epoch
    std::uint8_t m_skipLaps = 0;  // before the next epoch starts
    std::uint8_t m_sizeClass;
    LongCopy m_current;
    bool m_trying = false;
    Phase m_phase;
};
