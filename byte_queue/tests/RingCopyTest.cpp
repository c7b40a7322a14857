// Both ways a chunk can go into the ring: plainly (long copies whose source
// lies just before the destination modulo the page size go in pieces) and
// streamed (whole cache lines streamed, partial lines at either end copied as
// usual). Whichever the writer chooses, the bytes must arrive exactly, with
// nothing written before or after them, for every distance between the
// buffers, lengths around the piece size and a line's multiples, and
// destinations on and off a line boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RingCopy.h"

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::size_t kGuard = 64;
constexpr unsigned char kUntouched = 0xEE;

unsigned char patternAt(std::size_t index) {
    return static_cast<unsigned char>((index * 7 + index / 251) % 251 + 1);
}

TEST(RingCopy, BothWaysCopyExactlyTheBytes) {
    const LongCopy methods[] = {LongCopy::Plain, LongCopy::Streamed};
    const std::uintptr_t distances[] = {0, 1, 8, 63, 64, 4095};
    const std::uint32_t lengths[] = {1, 127, 128, 1024, 1025, 4096, 4097, 9000};
    const std::size_t lineOffsets[] = {0, 13, 63};

    for (const LongCopy how : methods) {
        for (const std::uintptr_t distance : distances) {
            for (const std::uint32_t len : lengths) {
                for (const std::size_t offset : lineOffsets) {
                    SCOPED_TRACE(std::string(how == LongCopy::Plain ? "plain" : "streamed") + ", distance " +
                                 std::to_string(distance) + ", length " + std::to_string(len) + ", line offset " +
                                 std::to_string(offset));
                    std::vector<unsigned char> ring(kGuard + 64 + len + kGuard, kUntouched);
                    const auto ringBase = reinterpret_cast<std::uintptr_t>(ring.data());
                    unsigned char* dst = ring.data() + kGuard + (64 - ringBase % 64) % 64 + offset;

                    // src lies `distance` bytes before dst modulo the page.
                    std::vector<unsigned char> in(kPage + len);
                    const auto inBase = reinterpret_cast<std::uintptr_t>(in.data());
                    unsigned char* src =
                        in.data() + (reinterpret_cast<std::uintptr_t>(dst) - distance - inBase) % kPage;
                    for (std::uint32_t i = 0; i < len; ++i) {
                        src[i] = patternAt(i);
                    }

                    copyIntoRing(dst, src, len, how);
                    for (unsigned char* p = ring.data(); p < dst; ++p) {
                        ASSERT_EQ(*p, kUntouched) << "written " << dst - p << " bytes before the start";
                    }
                    for (std::uint32_t i = 0; i < len; ++i) {
                        ASSERT_EQ(dst[i], patternAt(i)) << "byte " << i;
                    }
                    for (unsigned char* p = dst + len; p < ring.data() + ring.size(); ++p) {
                        ASSERT_EQ(*p, kUntouched) << "written " << p - (dst + len) << " bytes past the end";
                    }
                }
            }
        }
    }
}

}  // namespace
