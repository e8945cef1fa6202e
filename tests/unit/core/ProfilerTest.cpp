/*
 * Drives the profiler singleton with a Timer and hand-made samples, then compares what Display
 * prints with the expected text. A test puts the switch into the Configuration first and calls
 * RereadSwitch after it, because the profiler acts on the value it last read. Display is given the
 * time in milliseconds, so no test has to wait.
 */
#include <Nimbara/Configuration.h>

#include "core/Profiler.h"

#include <gtest/gtest.h>

#include <string>

using namespace Nimbara;

namespace {

class ProfilerReport : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The configuration is emptied before the switch is read again; the other way round, "yes"
        // would stay in force for the next test.
        Profiler::Destroy();
        Configuration::Clear();
        Profiler::RereadSwitch();
    }

    static std::string Report(uint32_t now)
    {
        ::testing::internal::CaptureStdout();
        Profiler::GetProfiler()->Display(now);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(ProfilerReport, SilentWhenProfilingIsOff)
{
    Profiler::RereadSwitch();
    {
        Timer timer("work");
    }
    EXPECT_TRUE(Profiler::GetProfiler()->GetEntries().empty());
    EXPECT_EQ(Report(60000), "");
}

TEST_F(ProfilerReport, AveragesAtMostEveryFiveSeconds)
{
    Configuration::Set("enable-profiling", "yes");
    Profiler::RereadSwitch();
    {
        Timer timer("timed");
    }
    EXPECT_EQ(Profiler::GetProfiler()->GetEntries().at("timed").count, 1);

    Profiler* profiler = Profiler::GetProfiler();
    // Samples are in seconds and the report in milliseconds: b averages (0.002 + 0.004) / 2 =
    // 0.003 s, printed as 3.00000 ms.
    profiler->AddSample("b", 0.002);
    profiler->AddSample("b", 0.004);
    profiler->AddSample("a", 0.001);
    EXPECT_EQ(Report(5000), "");  // not more than five seconds yet
    const std::string separator = "======================================\n";
    const std::string report = Report(5001);
    EXPECT_EQ(report.substr(0, separator.size()), separator);
    EXPECT_NE(report.find("                   a: 1.00000 ms\n"), std::string::npos) << report;
    EXPECT_NE(report.find("                   b: 3.00000 ms\n"), std::string::npos) << report;
    EXPECT_LT(report.find(" a: "), report.find(" b: "));

    // Entries without samples since the last report are left out, never printed as NaN.
    profiler->AddSample("b", 0.010);
    // The interval counts from the last printed report: 9000 - 5001 = 3999 ms is too early, 10002
    // - 5001 = 5001 ms is enough. The early call must not drop the waiting sample.
    EXPECT_EQ(Report(9000), "");
    const std::string next = Report(10002);
    EXPECT_EQ(next.find(" a: "), std::string::npos) << next;
    EXPECT_EQ(next.find("nan"), std::string::npos) << next;
    // A report starts the averages afresh: b shows 10 ms, not (2 + 4 + 10) / 3.
    EXPECT_NE(next.find("                   b: 10.00000 ms\n"), std::string::npos) << next;
}

}  // namespace
