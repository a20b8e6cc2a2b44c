#pragma once
// The short mode every benchmark program takes: `--short` runs a quick look instead of the
// full measurement. The flag is taken out before Google Benchmark reads the command line;
// benchmarks timed by Google Benchmark then run for 0.05 s each instead of their default, and
// those with a fixed number of runs use their brief count.

#include <cstring>
#include <vector>

class BenchmarkMode {
public:
    // Reads and removes `--short`; call first in main(), before benchmark::Initialize.
    BenchmarkMode(int& argc, char**& argv)
    {
        args_.push_back(argv[0]);
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--short") == 0)
                short_ = true;
            else
                args_.push_back(argv[i]);
        }
        if (short_)
            args_.push_back(const_cast<char*>("--benchmark_min_time=0.05"));
        argc = static_cast<int>(args_.size());
        args_.push_back(nullptr);
        argv = args_.data();
    }
    bool isShort() const { return short_; }
    // `full` normally, `brief` in the short mode.
    int pick(int full, int brief) const { return short_ ? brief : full; }

private:
    bool short_ = false;
    std::vector<char*> args_;
};
