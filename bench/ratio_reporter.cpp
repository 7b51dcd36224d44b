#include "ratio_reporter.h"

#include <cstdio>

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        if (run.iterations > 0 && !run.error_occurred)
            m_seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
}

double RatioReporter::seconds(const std::string& name) const
{
    const auto found = m_seconds.find(name);
    return found == m_seconds.end() ? 0 : found->second;
}

void RatioReporter::print_ratio(const std::string& subject, const std::vector<std::string>& baselines,
                                double goal) const
{
    double total = 0;
    std::string names;
    for (const std::string& baseline : baselines) {
        total += seconds(baseline);
        names += (names.empty() ? "" : " + ") + baseline;
    }
    const double measured = seconds(subject);
    if (measured == 0 || total == 0) {
        std::printf("%s / (%s): not measured\n", subject.c_str(), names.c_str());
        return;
    }
    const double ratio = measured / total;
    std::printf("%s / (%s) = %.2f (goal <= %.2f)%s\n", subject.c_str(), names.c_str(), ratio, goal,
                ratio <= goal ? "" : "  MISSED");
}

RatioReporter& run_benchmarks(int argc, char** argv)
{
    static RatioReporter reporter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter;
}
