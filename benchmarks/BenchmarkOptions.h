#pragma once
// The short mode every benchmark program takes: `--short` runs a few repetitions instead of
// the full count, for a quick look; the flag is taken out before Google Benchmark reads the
// rest of the command line.

#include <cstring>

// The repetition count to use: `full`, or `brief` when `--short` was given.
inline int benchmarkRepetitions(int& argc, char** argv, int full, int brief)
{
    bool isShort = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0)
            isShort = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return isShort ? brief : full;
}
