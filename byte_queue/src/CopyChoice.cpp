#include "CopyChoice.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<LongCopy> g_lastWinner{LongCopy::Plain};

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

}  // namespace

LongCopyChooser::LongCopyChooser(LongCopy first, bool canStream)
    : m_current(canStream ? first : LongCopy::Plain), m_phase(canStream ? Phase::Settling : Phase::Off) {
    // Settling for no bytes: the first long copy starts the first epoch.
    m_target = canStream ? 0 : UINT32_MAX;
}

LongCopy LongCopyChooser::lastWinner() {
    return g_lastWinner.load(std::memory_order_relaxed);
}

// The method has just changed: the bytes in the ring are the old method's.
void LongCopyChooser::settle() {
    m_phase = Phase::Settling;
    m_taken = 0;
    m_target = m_held;
}

void LongCopyChooser::endPhase(Clock now) {
    if (m_phase == Phase::Off) {
        m_taken = 0;
        return;
    }
    const std::int64_t t = now();
    if (m_phase == Phase::Settling) {
        m_phase = Phase::Timing;
        m_start = t;
        m_taken = 0;
        m_target = kEpochBytes;
        return;
    }

    const std::int64_t elapsed = t - m_start > 0 ? t - m_start : 1;
    const std::uint64_t perMicrosecond =
        static_cast<std::uint64_t>(m_taken) * 1000 / static_cast<std::uint64_t>(elapsed);
    const std::uint32_t rate = perMicrosecond > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(perMicrosecond);
    m_start = t;
    m_taken = 0;

    if (m_trying) {
        m_trying = false;
        const LongCopy tried = other(m_current);
        rateOf(tried) = rate;
        if (rate > clearlyAbove(rateOf(m_current))) {
            // The tried method goes on as it is; nothing to settle.
            m_current = tried;
            m_gap = kMinGap;
            g_lastWinner.store(tried, std::memory_order_relaxed);
        } else {
            m_gap = m_gap * 2 < kMaxGap ? m_gap * 2 : kMaxGap;
            settle();
        }
        m_untilTrial = m_gap;
        return;
    }

    rateOf(m_current) = rate;
    if (wellBelow(rate, rateOf(other(m_current))) || --m_untilTrial == 0) {
        m_trying = true;
        settle();
    }
}
