#pragma once

// Runs the registered benchmarks after noting what they ran on (hardware threads, CPU
// features, Qt version), so figures from different machines can be told apart.
// Programs add their own context with benchmark::AddCustomContext before calling it.
int runBenchmarks(int argc, char** argv);
