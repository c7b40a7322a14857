#include "CopyChoice.h"

#include <atomic>
#include <cstdint>

#include "StreamCopy.h"

namespace {

// What queues in this process have learnt, for new ones to start from. Each
// word on its own: a start that mixes two queues' findings is still a fair
// guess.
std::atomic<LongCopy> g_method{LongCopy::Plain};
std::atomic<std::uint16_t> g_gap{LongCopyChooser::kMinGap};
std::atomic<std::uint16_t> g_untilTrial{LongCopyChooser::kMinGap};
std::atomic<std::uint32_t> g_plainRate{0};
std::atomic<std::uint32_t> g_streamedRate{0};
std::atomic<std::uint8_t> g_sizeClass{0};

// A trial must beat the method in use by this fraction (1/16) to take over,
// so that two methods about as fast do not take turns on noise.
std::uint32_t clearlyAbove(std::uint32_t rate) {
    return rate + rate / 16;
}

// The method in use has dropped well below what the other one reached last
// time (to less than three quarters of it): worth trying the other at once.
bool wellBelow(std::uint32_t rate, std::uint32_t otherRate) {
    return static_cast<std::uint64_t>(rate) * 4 < static_cast<std::uint64_t>(otherRate) * 3;
}

std::uint32_t rateOver(std::uint64_t bytes, std::int64_t nanoseconds) {
    const std::uint64_t perMicrosecond = bytes * 1000 / static_cast<std::uint64_t>(nanoseconds > 0 ? nanoseconds : 1);
    return perMicrosecond > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(perMicrosecond);
}

}  // namespace

LongCopyChooser::LongCopyChooser(const Start& start, bool canStream)
    : m_untilTrial(start.untilTrial > 0 ? start.untilTrial : 1), m_gap(start.gap), m_sizeClass(start.sizeClass),
      m_current(canStream ? start.method : LongCopy::Plain), m_phase(canStream ? Phase::Starting : Phase::Off) {
    m_rate[0] = start.plainRate;
    m_rate[1] = start.streamedRate;
}

LongCopyChooser::Start LongCopyChooser::learnt() {
    Start start;
    start.method = g_method.load(std::memory_order_relaxed);
    start.gap = g_gap.load(std::memory_order_relaxed);
    start.untilTrial = g_untilTrial.load(std::memory_order_relaxed);
    start.plainRate = g_plainRate.load(std::memory_order_relaxed);
    start.streamedRate = g_streamedRate.load(std::memory_order_relaxed);
    start.sizeClass = g_sizeClass.load(std::memory_order_relaxed);
    return start;
}

std::uint8_t LongCopyChooser::sizeClassOf(std::uint32_t n) {
    std::uint8_t bits = 0;
    for (; n != 0; n >>= 1) {
        ++bits;
    }
    return bits;
}

void LongCopyChooser::share() const {
    g_method.store(m_current, std::memory_order_relaxed);
    g_gap.store(m_gap, std::memory_order_relaxed);
    g_untilTrial.store(m_trying ? m_gap : m_untilTrial, std::memory_order_relaxed);
    g_plainRate.store(m_rate[0], std::memory_order_relaxed);
    g_streamedRate.store(m_rate[1], std::memory_order_relaxed);
    g_sizeClass.store(m_sizeClass, std::memory_order_relaxed);
}

void LongCopyChooser::startEpoch(std::int64_t t, std::uint32_t held) {
    m_start = t;
    m_held = held;
    m_laps = 0;
}

void LongCopyChooser::lapDone(std::uint32_t n, std::uint32_t held, std::uint32_t capacity, Clock now) {
    if (m_phase == Phase::Starting) {
        // The end of the first lap: the first epoch starts.
        const std::uint8_t size = sizeClassOf(n);
        if (n >= kLongCopyFrom && size != m_sizeClass) {
            // Chunks of another size than those last timed.
            m_sizeClass = size;
            m_untilTrial = m_untilTrial < kMinGap ? m_untilTrial : kMinGap;
        }
        m_phase = Phase::Laps;
        startEpoch(now(), held);
        return;
    }
    if (m_phase != Phase::Laps) {
        return;  // off, or a trial, which follows every copy itself
    }
    if (m_skipLaps > 0) {
        if (--m_skipLaps == 0) {
            startEpoch(now(), held);
        }
        return;
    }
    // Laps of about kEpochBytes, at least one and no more than m_laps counts.
    const std::uint32_t laps = (kEpochBytes + capacity / 2) / (capacity > 0 ? capacity : 1);
    const std::uint32_t lapsPerEpoch = laps < 1 ? 1 : laps > UINT8_MAX ? UINT8_MAX : laps;
    if (++m_laps < lapsPerEpoch) {
        return;
    }

    const std::int64_t t = now();
    // The writer put in m_laps rings' worth; the reader took that, plus what
    // the ring held at the start, less what it holds now.
    const std::uint64_t taken = static_cast<std::uint64_t>(m_laps) * capacity + m_held - held;
    const std::uint32_t rate = rateOver(taken, t - m_start);
    rateOf(m_current) = rate > m_lastRate ? rate : m_lastRate;
    m_lastRate = rate;
    if (n >= kLongCopyFrom) {
        m_sizeClass = sizeClassOf(n);
    }
    if (wellBelow(rateOf(m_current), rateOf(other(m_current))) || --m_untilTrial == 0) {
        startTrial(t, held);
    } else {
        startEpoch(t, held);
    }
    share();
}

void LongCopyChooser::startTrial(std::int64_t t, std::uint32_t held) {
    m_trying = true;
    m_phase = Phase::Draining;
    m_start = t;
    m_held = held;
    m_taken = 0;
    m_goal = held;
    m_target = held < kCheckBytes ? held : kCheckBytes;
}

void LongCopyChooser::lookAtTrial(Clock now) {
    const std::int64_t t = now();
    if (m_taken < m_goal) {
        if (trialLost(t - m_start)) {
            endTrial(false, rateOver(m_taken, t - m_start));
        } else {
            m_target = m_goal - m_taken > kCheckBytes ? m_taken + kCheckBytes : m_goal;
        }
        return;
    }
    if (m_phase == Phase::Draining) {
        m_phase = Phase::Trial;
        m_start = t;
        m_taken = 0;
        m_goal = kEpochBytes;
        m_target = kCheckBytes;
        return;
    }
    const std::uint32_t rate = rateOver(m_taken, t - m_start);
    endTrial(rate > clearlyAbove(rateOf(m_current)), rate);
}

// Whether the trial under way, `elapsed` nanoseconds into its phase, can be
// given up already. It has to beat the better of the last two epochs with the
// method in use clearly to win; its pace is compared with the last epoch,
// which may have been the first after a change of the machine.
bool LongCopyChooser::trialLost(std::int64_t elapsed) const {
    const std::uint32_t best = m_rate[m_current == LongCopy::Plain ? 0 : 1];  // bytes per microsecond
    if (best == 0 || m_lastRate == 0) {
        return false;
    }
    const double microseconds = static_cast<double>(elapsed) / 1000;
    // Bytes the method in use moved in that time in the last epoch.
    const double lastMoved = microseconds * m_lastRate;
    if (m_phase == Phase::Trial) {
        const bool cannotWin = microseconds * clearlyAbove(best) >= kEpochBytes;
        const bool farBehind = lastMoved > 2.0 * m_taken;
        const bool behindForLong = m_taken >= kEpochBytes / 4 && lastMoved * 7 > 8.0 * m_taken;
        return cannotWin || farBehind || behindForLong;
    }
    // Draining the old bytes: the first look comes after kCheckBytes.
    return lastMoved > 2.0 * m_taken + kCheckBytes;
}

void LongCopyChooser::endTrial(bool won, std::uint32_t rate) {
    m_trying = false;
    m_phase = Phase::Laps;
    const LongCopy tried = other(m_current);
    rateOf(tried) = rate;
    if (won) {
        m_current = tried;
        m_lastRate = rate;
        m_gap = kMinGap;
        // The ring holds only bytes of the new method: the next lap starts
        // an epoch.
        m_skipLaps = 1;
    } else {
        m_gap = m_gap * 2 < kMaxGap ? static_cast<std::uint16_t>(m_gap * 2) : kMaxGap;
        // The ring holds the tried method's bytes, all gone once the writer
        // has gone round once more.
        m_skipLaps = 2;
    }
    m_untilTrial = m_gap;
    share();
}
