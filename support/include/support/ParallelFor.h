#pragma once
// Shares independent pieces of work between the calling thread and a few
// helper threads that the process keeps asleep between jobs. The caller
// always takes part, and waits only for pieces a helper has actually begun:
// when every core is busy and no helper gets to run, the caller does the
// whole job alone, about as fast as it would without helpers, instead of
// waiting for threads to be started and joined.

#include <cstddef>
#include <functional>

namespace support {

// Runs body(i) for every i in 0..count-1, each exactly once, in any order
// and on up to `threads` threads (this one included). The first exception a
// piece throws is thrown here once every begun piece has ended; pieces not
// yet begun then do not run. A job started while another is running runs on
// the calling thread alone.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& body);

// How many threads a job of `work` units is worth: one more for every
// `perThread` units, at most the cores and at most 8.
unsigned ThreadsFor(std::size_t work, std::size_t perThread);

} // namespace support
