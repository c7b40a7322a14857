#pragma once

#include <cstdint>

// Copies n bytes from a caller's buffer into the ring for the other thread to
// read, around the writing CPU's caches where the processor can: the lines
// then wait in memory instead of in this CPU's cache. The reading CPU fetches
// them from there, which beats fetching each one from this CPU's cache where
// moving lines between the two caches is slow, and loses to it where the two
// share a cache (see CopyChoice.h). Every byte is visible to the other
// thread, in the order of its position word's release store, once this
// returns. Copies too short to hold whole lines are made as usual.
void streamIntoRing(unsigned char* dst, const unsigned char* src, std::uint32_t n);

// Whether streamIntoRing streams at all on this processor; where it does
// not, it is the usual copy.
bool canStream();

// Copies of at least this many bytes into the ring are long: the writer
// chooses for them between the usual copy and streaming.
constexpr std::uint32_t kLongCopyFrom = 1024;
