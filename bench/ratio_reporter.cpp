/*
 * Collects the real time per iteration of each benchmark run and turns it into medians, ratios and
 * spreads. The benchmark library hands finished runs to ReportRuns, which files them under their
 * full names; seconds and print_ratio read that record, so they have figures only after
 * run_benchmarks has done its work. The runs of one name stay in the order they arrived, which
 * lets print_ratio pair repetition i of a subject with repetition i of its baselines.
 */
#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>

namespace {

// Sorts its own copy, since print_ratio needs the recorded order. For 4, 1, 3, 2 the result is (2
// + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string format(const char* pattern, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string format(const char* pattern, std::size_t value)
{
    char text[48];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        // Leaves out the library's aggregate rows, such as mean and median, which would otherwise
        // count as further repetitions.
        if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
            m_seconds[run.benchmark_name()].push_back(run.real_accumulated_time /
                                                      static_cast<double>(run.iterations));
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

double RatioReporter::seconds(const std::string& name) const
{
    const auto found = m_seconds.find(name);
    return found == m_seconds.end() ? 0 : median(found->second);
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
    // The ratio of each repetition to the same repetition of the baselines.
    const std::vector<double>& runs = m_seconds.at(subject);
    double lowest = ratio;
    double highest = ratio;
    std::size_t count = 0;
    // With subject runs of 6 and 10 and baseline sums of 3 and 4, the spread is 2.00-2.50, while
    // the ratio of the medians is 8 / 3.5 = 2.29. A repetition that some baseline lacks gets a sum
    // of 0 and is skipped.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        double sum = 0;
        for (const std::string& baseline : baselines) {
            const auto found = m_seconds.find(baseline);
            if (found == m_seconds.end() || found->second.size() <= i) {
                sum = 0;
                break;
            }
            sum += found->second[i];
        }
        if (sum == 0)
            continue;
        lowest = count == 0 ? runs[i] / sum : std::min(lowest, runs[i] / sum);
        highest = count == 0 ? runs[i] / sum : std::max(highest, runs[i] / sum);
        ++count;
    }
    std::string detail = goal > 0 ? "goal <= " + format("%.2f", goal) : "no goal";
    if (count > 1)
        detail +=
            format(", median of %zu, spread ", count) + format("%.2f", lowest) + format("-%.2f", highest);
    std::printf("%s / (%s) = %.2f (%s)%s\n", subject.c_str(), names.c_str(), ratio, detail.c_str(),
                goal <= 0 || ratio <= goal ? "" : "  MISSED");
}

RatioReporter& run_benchmarks(int argc, char** argv)
{
    // Static, because callers go on using the returned reference.
    static RatioReporter reporter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter;
}
