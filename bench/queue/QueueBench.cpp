// Moves a byte stream from a producer thread to a consumer thread, chunk by
// chunk, three ways: through a default-size CMemMq; through
// boost::lockfree::spsc_queue<unsigned char> of the same capacity (bulk push
// and pop); and through one shared buffer of that size with nothing but the
// two copies of each chunk and a counter per side (the handoff bound). Prints
// the median of several runs for each chunk size. Within a run the contenders
// take turns, a slice of the bytes at a time.
//
// The handoff bound is what a byte queue between the two CPUs pays at least:
// each chunk is copied into memory that the other CPU last read and copied
// out by the other CPU. It drops what a queue adds on top: positions shared
// with every call, all-or-nothing room checks and copies split at the end of
// the ring. The copy in is the library's own, made both ways a long chunk can
// go in (plainly, or streamed past the writer's cache where the processor
// can); each run's bound is the faster of the two, and the column says which
// one won how many runs. Plain copies win where the two CPUs share a cache
// that passes lines quickly, streamed ones where lines are slow to travel
// between the two caches; a queue that always copies plainly, as Boost's
// does, then falls far below the bound.
#include <boost/lockfree/spsc_queue.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CpuPinning.h"
#include "RingCopy.h"
#include "QueueOptions.h"
#include "TwoThreads.h"
#include "pellix/MemMq.h"
#include "statistics.h"

namespace {

using bench::median;

constexpr int kQueueSize = 1000000;
constexpr std::size_t kQueueHolds = kQueueSize - 9;  // what CMemMq holds at most
constexpr std::size_t kChunkSizes[] = {64, 1024, 4096, 65536};
constexpr std::size_t kLine = 64;

double runMemMq(const std::vector<int>& cpus, std::size_t chunk, std::uint64_t chunks) {
    CMemMq queue(kQueueSize);
    const int len = static_cast<int>(chunk);
    return timeTwoThreads(
        cpus,
        [&] {
            std::vector<unsigned char> src(chunk, 0x5A);
            Backoff backoff;
            for (std::uint64_t i = 0; i < chunks; ++i) {
                while (!queue.Enqueue(src.data(), len)) {
                    backoff.wait();
                }
            }
        },
        [&] {
            std::vector<unsigned char> dst(chunk);
            Backoff backoff;
            for (std::uint64_t i = 0; i < chunks; ++i) {
                while (!queue.Dequeue(dst.data(), len)) {
                    backoff.wait();
                }
                keepAlive(dst.data());
            }
        });
}

// Boost's bulk calls move what fits, so a chunk may go across in parts.
double runBoost(const std::vector<int>& cpus, std::size_t chunk, std::uint64_t chunks) {
    boost::lockfree::spsc_queue<unsigned char> queue(kQueueHolds);
    return timeTwoThreads(
        cpus,
        [&] {
            std::vector<unsigned char> src(chunk, 0x5A);
            Backoff backoff;
            for (std::uint64_t i = 0; i < chunks; ++i) {
                std::size_t done = 0;
                while (done < chunk) {
                    const std::size_t n = queue.push(src.data() + done, chunk - done);
                    if (n == 0) {
                        backoff.wait();
                    }
                    done += n;
                }
            }
        },
        [&] {
            std::vector<unsigned char> dst(chunk);
            Backoff backoff;
            for (std::uint64_t i = 0; i < chunks; ++i) {
                std::size_t done = 0;
                while (done < chunk) {
                    const std::size_t n = queue.pop(dst.data() + done, chunk - done);
                    if (n == 0) {
                        backoff.wait();
                    }
                    done += n;
                }
                keepAlive(dst.data());
            }
        });
}

// A count that one side writes and the other reads, alone in its cache line.
struct alignas(kLine) Counter {
    std::atomic<std::uint64_t> value{0};
};

// The buffer holds as many whole chunks as the queue holds bytes; chunk k
// goes to slot k modulo that number, so no copy is ever split. Each side
// rereads the other's counter only when the last value it saw says wait.
double runHandoff(const std::vector<int>& cpus, std::size_t chunk, std::uint64_t chunks, LongCopy how) {
    const std::uint64_t slots = kQueueHolds / chunk;
    const std::size_t bytes = static_cast<std::size_t>(slots) * chunk;
    auto* buffer = static_cast<unsigned char*>(::operator new(bytes, std::align_val_t(kLine)));
    Counter produced;
    Counter consumed;
    const double seconds = timeTwoThreads(
        cpus,
        [&] {
            std::vector<unsigned char> src(chunk, 0x5A);
            Backoff backoff;
            std::uint64_t seen = 0;  // chunks the consumer has finished with
            for (std::uint64_t i = 0; i < chunks; ++i) {
                while (i - seen >= slots) {
                    seen = consumed.value.load(std::memory_order_acquire);
                    if (i - seen >= slots) {
                        backoff.wait();
                    }
                }
                copyIntoRing(buffer + (i % slots) * chunk, src.data(), static_cast<std::uint32_t>(chunk), how);
                produced.value.store(i + 1, std::memory_order_release);
            }
        },
        [&] {
            std::vector<unsigned char> dst(chunk);
            Backoff backoff;
            std::uint64_t seen = 0;  // chunks the producer has put in
            for (std::uint64_t i = 0; i < chunks; ++i) {
                while (i == seen) {
                    seen = produced.value.load(std::memory_order_acquire);
                    if (i == seen) {
                        backoff.wait();
                    }
                }
                copyRingBytes(dst.data(), buffer + (i % slots) * chunk, static_cast<std::uint32_t>(chunk));
                consumed.value.store(i + 1, std::memory_order_release);
                keepAlive(dst.data());
            }
        });
    ::operator delete(buffer, std::align_val_t(kLine));
    return seconds;
}

enum Contender { kMemMq, kBoost, kPlainHandoff, kStreamedHandoff, kContenders };

struct RunRates {
    double of[kContenders];  // GB/s
};

// One run: every contender moves `chunks` chunks, in kSlices turns that take
// turns with the others, each turn in another order. The machine may change
// how fast it passes lines between the two CPUs within a fraction of a second;
// this way such a change hits all of them about alike instead of one whole run.
RunRates measureRun(const std::vector<int>& cpus, std::size_t chunk, std::uint64_t chunks) {
    constexpr int kSlices = 32;
    double seconds[kContenders] = {};
    std::uint64_t moved = 0;
    for (int slice = 0; slice < kSlices; ++slice) {
        const std::uint64_t part = chunks / kSlices + (static_cast<std::uint64_t>(slice) < chunks % kSlices ? 1 : 0);
        moved += part;
        for (int turn = 0; turn < kContenders; ++turn) {
            switch ((slice + turn) % kContenders) {
            case kMemMq:
                seconds[kMemMq] += runMemMq(cpus, chunk, part);
                break;
            case kBoost:
                seconds[kBoost] += runBoost(cpus, chunk, part);
                break;
            case kPlainHandoff:
                seconds[kPlainHandoff] += runHandoff(cpus, chunk, part, LongCopy::Plain);
                break;
            default:
                seconds[kStreamedHandoff] += runHandoff(cpus, chunk, part, LongCopy::Streamed);
                break;
            }
        }
    }
    RunRates rates;
    for (int c = 0; c < kContenders; ++c) {
        rates.of[c] = static_cast<double>(moved * chunk) / seconds[c] / 1e9;
    }
    return rates;
}

}  // namespace

int main(int argc, char** argv) {
    QueueOptions options;
    std::string error;
    switch (parseQueueOptions(argc, argv, options, error)) {
    case ParseOutcome::Run:
        break;
    case ParseOutcome::Help:
        std::fputs(queueUsage(argv[0]).c_str(), stdout);
        return 0;
    case ParseOutcome::Error:
        std::fprintf(stderr, "%s: %s (see --help)\n", argv[0], error.c_str());
        return 2;
    }

    const std::vector<int> cpus = allowedCpus();
    const std::uint64_t totalBytes = options.mebibytes << 20;
    std::printf("%llu MiB per run, median of %d runs, queue of %d bytes, %s\n",
                static_cast<unsigned long long>(options.mebibytes), options.runs, kQueueSize,
                cpus.size() >= 2 ? "producer and consumer pinned to two CPUs" : "threads not pinned");
    std::printf("%8s %13s %13s %14s %10s %11s %15s\n", "chunk", "CMemMq GB/s", "Boost GB/s", "handoff GB/s", "vs Boost",
                "vs handoff", "streamed bound");

    for (const std::size_t chunk : kChunkSizes) {
        const std::uint64_t chunks = totalBytes / chunk;
        std::vector<double> memMq, boost, handoff;
        int streamedWins = 0;
        for (int run = 0; run < options.runs; ++run) {
            const RunRates rates = measureRun(cpus, chunk, chunks);
            memMq.push_back(rates.of[kMemMq]);
            boost.push_back(rates.of[kBoost]);
            handoff.push_back(std::max(rates.of[kPlainHandoff], rates.of[kStreamedHandoff]));
            streamedWins += rates.of[kStreamedHandoff] > rates.of[kPlainHandoff] ? 1 : 0;
        }
        const double m = median(memMq), b = median(boost), h = median(handoff);
        std::printf("%8zu %13.2f %13.2f %14.2f %9.2fx %10.2fx %9d of %d\n", chunk, m, b, h, m / b, m / h, streamedWins,
                    options.runs);
        std::fflush(stdout);
    }
    return 0;
}
