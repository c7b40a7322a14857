#include "CopyChoice.h"

#include <atomic>
#include <cstdint>

namespace {

// What queues in this process have learnt, for new ones to start from. Each
// word on its own: a start that mixes two queues' findings is still a fair
// guess.
std::atomic<LongCopy> g_method{LongCopy::Plain};
std::atomic<std::uint16_t> g_gap{LongCopyChooser::kMinGap};
std::atomic<std::uint32_t> g_plainRate{0};
std::atomic<std::uint32_t> g_streamedRate{0};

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

std::uint32_t rateOver(std::uint32_t bytes, std::int64_t nanoseconds) {
    const std::uint64_t perMicrosecond =
        static_cast<std::uint64_t>(bytes) * 1000 / static_cast<std::uint64_t>(nanoseconds > 0 ? nanoseconds : 1);
    return perMicrosecond > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(perMicrosecond);
}

}  // namespace

LongCopyChooser::LongCopyChooser(const Start& start, bool canStream)
    : m_untilTrial(kMinGap), m_gap(start.gap), m_current(canStream ? start.method : LongCopy::Plain),
      m_phase(canStream ? Phase::Settling : Phase::Off) {
    m_rate[0] = start.plainRate;
    m_rate[1] = start.streamedRate;
    // Settling for no bytes: the first long copy starts the first epoch.
    m_target = canStream ? 0 : UINT32_MAX;
}

LongCopyChooser::Start LongCopyChooser::learnt() {
    Start start;
    start.method = g_method.load(std::memory_order_relaxed);
    start.gap = g_gap.load(std::memory_order_relaxed);
    start.plainRate = g_plainRate.load(std::memory_order_relaxed);
    start.streamedRate = g_streamedRate.load(std::memory_order_relaxed);
    return start;
}

void LongCopyChooser::startPhase(Phase phase, std::uint32_t goal) {
    m_phase = phase;
    m_taken = 0;
    m_goal = goal;
    // A trial is looked at on the way; anything else only at its end.
    m_target = m_trying && goal > kCheckBytes ? kCheckBytes : goal;
}

// Whether the trial under way, `elapsed` nanoseconds into its phase, can be
// given up already.
bool LongCopyChooser::trialLost(std::int64_t elapsed) {
    const std::uint32_t inUse = rateOf(m_current);  // bytes per microsecond
    if (inUse == 0) {
        return false;
    }
    // Bytes the method in use would have moved meanwhile.
    const double wouldMove = static_cast<double>(elapsed) / 1000 * inUse;
    if (m_phase == Phase::Timing) {
        // It runs at under half the rate of the method in use, or it could
        // not beat that clearly even with the rest of the epoch in no time.
        return wouldMove > 2.0 * m_taken || wouldMove * clearlyAbove(inUse) / inUse >= kEpochBytes;
    }
    // Draining the old bytes: the first look comes after kCheckBytes.
    return wouldMove > 2.0 * m_taken + kCheckBytes;
}

void LongCopyChooser::endTrial(bool won, std::uint32_t rate, std::int64_t t) {
    m_trying = false;
    const LongCopy tried = other(m_current);
    rateOf(tried) = rate;
    if (won) {
        // The tried method goes on as it is; nothing to drain.
        m_current = tried;
        m_lastRate = rate;
        m_gap = kMinGap;
        m_start = t;
        startPhase(Phase::Timing, kEpochBytes);
    } else {
        m_gap = m_gap * 2 < kMaxGap ? static_cast<std::uint16_t>(m_gap * 2) : kMaxGap;
        startPhase(Phase::Settling, m_held);
    }
    m_untilTrial = m_gap;
    g_method.store(m_current, std::memory_order_relaxed);
    g_gap.store(m_gap, std::memory_order_relaxed);
    g_plainRate.store(m_rate[0], std::memory_order_relaxed);
    g_streamedRate.store(m_rate[1], std::memory_order_relaxed);
}

void LongCopyChooser::endPhase(Clock now) {
    if (m_phase == Phase::Off) {
        m_taken = 0;
        return;
    }
    const std::int64_t t = now();
    if (m_taken < m_goal) {
        // A look at a trial on the way.
        if (trialLost(t - m_start)) {
            endTrial(false, rateOver(m_taken, t - m_start), t);
        } else {
            m_target = m_goal - m_taken > kCheckBytes ? m_taken + kCheckBytes : m_goal;
        }
        return;
    }
    if (m_phase == Phase::Settling) {
        m_start = t;
        startPhase(Phase::Timing, kEpochBytes);
        return;
    }

    const std::uint32_t rate = rateOver(m_taken, t - m_start);
    if (m_trying) {
        endTrial(rate > clearlyAbove(rateOf(m_current)), rate, t);
        return;
    }
    m_start = t;
    startPhase(Phase::Timing, kEpochBytes);
    rateOf(m_current) = rate > m_lastRate ? rate : m_lastRate;
    m_lastRate = rate;
    if (wellBelow(rateOf(m_current), rateOf(other(m_current))) || --m_untilTrial == 0) {
        m_trying = true;
        startPhase(Phase::Settling, m_held);
    }
}
