#pragma once
// Splits a fill over rows among threads. Used where every row is computed from its
// own inputs alone, so the texels come out the same however the rows are split.
#include <functional>

// Runs job(begin, end) over [0, rows) in contiguous pieces, on up to the machine's
// cores (or the limit below) when there are at least minRowsPerJob rows per piece;
// otherwise on the calling thread. Returns when every piece is done.
void RunRowJobs(int rows, int minRowsPerJob, const std::function<void(int, int)>& job);

// At most this many threads for RunRowJobs (1 = the calling thread only, 0 = every
// core). Benchmarks compare the two; the default is every core (one core in the
// fuzzers' builds).
void SetRowJobThreadLimit(int threads);
int GetRowJobThreadLimit();
