// A console reporter that also keeps each benchmark's real time per iteration, so that a program
// can print how its subject compares with the baselines measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // Seconds per iteration of the named benchmark; 0 when it did not run.
    double seconds(const std::string& name) const;

    // One line: "<subject> / (<baselines joined by +>) = <ratio> (goal <= <goal>)".
    void print_ratio(const std::string& subject, const std::vector<std::string>& baselines,
                     double goal) const;

private:
    std::map<std::string, double> m_seconds;
};

// Runs every benchmark of the program with the reporter; the caller prints its ratios after.
RatioReporter& run_benchmarks(int argc, char** argv);
