// The writer process: a second process of the run's own that takes the
// output's bytes through a ring in shared memory and puts them in the file
// in large writes. It outlives the run, so what the run handed over reaches
// the file however the run ends. It needs Linux (fork, shared anonymous
// memory, futexes); elsewhere the run writes its bytes itself. Private to
// the io unit: only io.cc and its tests include it.
#ifndef RELALG_IO_WRITER_H_
#define RELALG_IO_WRITER_H_

#include <cstddef>
#include <memory>

#include "io_sink.h"

// 1 where the writer process is built. Building with
// -DRELALG_WRITER_PROCESS=0 leaves it out as on a system without it, so
// that the fallback can be built and tested on Linux too.
#ifndef RELALG_WRITER_PROCESS
#ifdef __linux__
#define RELALG_WRITER_PROCESS 1
#else
#define RELALG_WRITER_PROCESS 0
#endif
#endif

namespace relalg {

inline constexpr bool kHasWriterProcess = RELALG_WRITER_PROCESS != 0;

// What the run can hand over before it waits for the writer: enough that
// the writer's writes are large and the run seldom waits, little enough
// that a short run touches few of its pages.
inline constexpr std::size_t kDefaultRingSize = std::size_t{4} << 20;

// Returns a sink that hands the bytes to a new writer process, which
// writes them to `file`, with room for `ring_size` bytes in transit; where
// no shared memory or second process can be had, returns `file` itself.
// Should the writer process end before the sink is finished, the sink
// writes what the writer had not written yet, and writes directly from
// then on. REQUIRES: ring_size > 0.
std::unique_ptr<OutputSink> WithWriterProcess(
    std::unique_ptr<FileSink> file, std::size_t ring_size = kDefaultRingSize);

}  // namespace relalg

#endif  // RELALG_IO_WRITER_H_
