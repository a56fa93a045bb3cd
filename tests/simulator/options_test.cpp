// Requests of the simulator that it accepts and refuses, on their bounds:
// the calendar of the start and the GPS receiver's channels.
#include "simulator/options.h"

#include <gtest/gtest.h>

#include <string>

namespace zuzivurez::simulator {
namespace {

// The last day of every month is a start, the day after it is not; the
// years divisible by 4 give February 29 days.
TEST(SimulatorRequests, StartDaysFollowTheCalendar) {
    const int common[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (const int year : {2003, 2004}) {
        for (int month = 1; month <= 12; ++month) {
            const int last = common[month - 1] + (month == 2 && year == 2004 ? 1 : 0);
            SCOPED_TRACE(std::to_string(year) + "-" + std::to_string(month));
            Options o;
            o.year = year;
            o.month = month;
            o.day = last;
            EXPECT_EQ(check(o), "");
            o.day = last + 1;
            EXPECT_NE(
                check(o).find("the start day " + std::to_string(last + 1) + " is not in the month"),
                std::string::npos)
                << check(o);
        }
    }
}

TEST(SimulatorRequests, GpsSatellitesFromNoneToTwentyFour) {
    const struct {
        int satellites;
        bool accepted;
    } cases[] = {{-1, false}, {0, true}, {24, true}, {25, false}};
    for (const auto& c : cases) {
        Options o;
        o.gps_satellites = c.satellites;
        const std::string problem = check(o);
        EXPECT_EQ(problem.empty(), c.accepted) << c.satellites << ": " << problem;
        if (!c.accepted) {
            EXPECT_NE(problem.find("GPS satellite count"), std::string::npos) << problem;
        }
    }
}

}  // namespace
}  // namespace zuzivurez::simulator
