// A console reporter that also keeps each benchmark's real time per iteration, so that a program
// can print how its subject compares with the baselines measured in the same run. Run with
// --benchmark_repetitions=N (best with --benchmark_enable_random_interleaving=true), it keeps every
// repetition: the figures are then medians, and each ratio also shows its spread over them.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // Seconds per iteration of the named benchmark, the median over its repetitions; 0 when it did
    // not run.
    double seconds(const std::string& name) const;

    // One line: "<subject> / (<baselines joined by +>) = <ratio> (goal <= <goal>)", the ratio of the
    // medians, followed by the lowest and highest ratio of one repetition to the same repetition of
    // the baselines when there were several. A goal of 0 prints the ratio without one.
    void print_ratio(const std::string& subject, const std::vector<std::string>& baselines,
                     double goal) const;

private:
    std::map<std::string, std::vector<double>> m_seconds; // per repetition, in the order run
};

// Runs every benchmark of the program with the reporter; the caller prints its ratios after.
RatioReporter& run_benchmarks(int argc, char** argv);
