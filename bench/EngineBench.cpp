// The engines alone, without the processor around them: reported as a multiple of real time.

#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
