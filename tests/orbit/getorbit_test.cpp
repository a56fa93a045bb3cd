/*
 * Drives getorbit from the outside: a test prints a two-line element set into a temporary
 * directory that NORAD points to, asks for the orbit at a year, day and millisecond of day, and
 * checks the revolution number, the status, the returned lines and the printed text. The helpers
 * turn a set of element values into lines with correct columns and checksum, so a case changes one
 * value and leaves the rest valid. Calls within a test share one State, which matters where an
 * earlier orbit is fallen back on. The file naming and the Kepler solver are also tested directly.
 */
#include "orbit/getorbit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <numbers>

#include "support/element_recovery.h"
#include "support/test_files.h"
#include "sibling/text_io/fortran_io.h"
#include "zuzivurez.h"

namespace zuzivurez::orbit {
namespace {

using zuzivurez::testing::ScopedEnv;
using zuzivurez::testing::TempDir;

constexpr int kOurs = 99999;  // the default catalogue number of the spacecraft

// The defaults describe a spacecraft a quarter revolution past its node at noon of day 45, 1998. A
// request for 43200000 ms of that day is then at the epoch itself, and a small timing error cannot
// move the count off 1000.
struct Elements {
    int catalog = kOurs;
    int epoch_year = 98;
    double epoch_day = 45.5;
    double inclination = 98.2;
    double node = 120.0;
    // Printed as seven digits with the decimal point implied, so 1000 becomes 0001000 and stands
    // for 0.0001.
    int eccentricity = 1000;  // 1e-7
    double perigee = 90.0;
    double mean_anomaly = 0.0;
    double mean_motion = 14.2;
    int revolution = 1000;
};

// Column 69 set to the checksum of columns 1 .. 68 (cut or padded to 68).
std::string checked(std::string line) {
    // Cutting as well as padding lets a finished 69-character line be edited and passed in again:
    // its old checksum drops off and does not enter the new sum.
    line.resize(68, ' ');
    int sum = 0;
    for (char c : line) sum += c >= '0' && c <= '9' ? c - '0' : c == '-' ? 1 : 0;
    return line + static_cast<char>('0' + sum % 10);
}

std::string line1(const Elements& e) {
    char buf[80];
    // The zero-padded width of 12 keeps the day in columns 21 to 32: 45.5 is printed as
    // 045.50000000. The text before the checksum is exactly 68 characters for a five-digit
    // catalogue number and a day below 1000.
    std::snprintf(buf, sizeof buf, "1 %05dU 97061A   %02d%012.8f  .00000092  00000-0  61646-4 0  999",
                  e.catalog, e.epoch_year, e.epoch_day);
    return checked(buf);
}

std::string line2(const Elements& e) {
    char buf[80];
    // The revolution number follows the mean motion without a blank: columns 53 to 63 hold the one
    // and 64 to 68 the other. Widths must stay as they are, since the reader is tested for
    // refusing shifted fields.
    std::snprintf(buf, sizeof buf, "2 %05d %8.4f %8.4f %07d %8.4f %8.4f %11.8f%5d", e.catalog,
                  e.inclination, e.node, e.eccentricity, e.perigee, e.mean_anomaly, e.mean_motion,
                  e.revolution);
    return checked(buf);
}

std::string pair(const Elements& e) { return line1(e) + "\n" + line2(e) + "\n"; }

// Day first, then the year's last two digits: day 45 of 1998 gives tle04598.dat. It is built apart
// from selfilnm, so the search tests do not lean on the code they test.
std::string file_name(int year, int day) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "tle%03d%02d.dat", day, year % 100);
    return buf;
}

// The numbers start at -1, a value no test expects back, so an output that was never set shows up.
// The lines have no room for a terminator and must be read with an explicit length of 69.
struct Call {
    int32_t orbnum = -1;
    int32_t ierr = -1;
    char line1[69];
    char line2[69];
    std::string out;
};

Call call(State& state, int year, int day, int msec) {
    Call c;
    // The # fill lets a test tell lines left alone by a failed call from lines that were written.
    std::memset(c.line1, '#', sizeof c.line1);
    std::memset(c.line2, '#', sizeof c.line2);
    ::testing::internal::CaptureStdout();
    getorbit(state, year, day, msec, c.orbnum, c.ierr, c.line1, c.line2);
    c.out = ::testing::internal::GetCapturedStdout();
    return c;
}

// Members are built in the order declared, so dir must stay ahead of norad, which takes its path.
// The two optional settings are given no value here, so tests see the defaults unless they set one
// themselves.
class GetOrbit : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv norad{"NORAD", dir.path()};
    ScopedEnv prefix{"ZUZIVUREZ_TLE_PREFIX", std::nullopt};
    ScopedEnv catalog{"ZUZIVUREZ_CATALOG_NUMBER", std::nullopt};
    std::unique_ptr<State> st = std::make_unique<State>();
};

TEST_F(GetOrbit, FileNamesCarryDayAndTwoDigitYear) {
    struct Case {
        int year, day;
        const char* tail;
    };
    const Case cases[] = {{1998, 45, "/tle04598.dat"},
                          {2005, 100, "/tle10005.dat"},
                          {2010, 7, "/tle00710.dat"},
                          {2000, 366, "/tle36600.dat"}};
    for (const Case& c : cases) {
        char name[kElementFileNameLength];
        selfilnm(c.year, c.day, name);
        const std::string expected = dir.path() + c.tail;
        // The name is a fixed-length field filled with blanks, not a terminated string, so the
        // text and the blank remainder are compared separately.
        EXPECT_EQ(std::string(name, expected.size()), expected);
        EXPECT_EQ(std::string(name + expected.size(), kElementFileNameLength - expected.size()),
                  std::string(kElementFileNameLength - expected.size(), ' '));
    }
    ScopedEnv other{"ZUZIVUREZ_TLE_PREFIX", "NRD"};
    char name[kElementFileNameLength];
    selfilnm(1998, 45, name);
    EXPECT_EQ(fio::trimmed(name, sizeof name), dir.path() + "/NRD04598.dat");
}

TEST_F(GetOrbit, SearchesThirtyDaysBackAcrossTheYear) {
    struct Case {
        int year, day;            // requested
        int file_year, file_day;  // the only file present
        bool found;
    };
    // The window is the requested day and the 29 before it: from day 45 it reaches day 16 but not
    // 15. Across the new year the length of the old year counts: from day 3 of 2001 it ends at day
    // 340 of 2000, a leap year, while day 366 of 2001 is not a date and is not found.
    const Case cases[] = {
        {1998, 45, 1998, 45, true},  {1998, 45, 1998, 16, true}, {1998, 45, 1998, 15, false},
        {2001, 3, 2001, 1, true},    {2001, 3, 2000, 366, true}, {2001, 3, 2000, 340, true},
        {2001, 3, 2000, 339, false},
        {2002, 1, 2001, 365, true},  {2002, 1, 2001, 366, false},
    };
    for (const Case& c : cases) {
        // A directory for each case keeps the file of one case from satisfying the next.
        TempDir files;
        ScopedEnv norad_here{"NORAD", files.path()};
        // Each file holds the same 1998 epoch whatever its name says, so it is the date in the
        // name that decides whether a file is recent enough.
        files.write(file_name(c.file_year, c.file_day), pair(Elements{}));
        const Call r = call(*st, c.year, c.day, 0);
        EXPECT_EQ(r.ierr, c.found ? 0 : 1) << c.year << " " << c.day << " " << c.file_day;
    }
}

TEST_F(GetOrbit, NewestFileWins) {
    Elements older, newer;
    older.revolution = 500;
    newer.revolution = 700;
    dir.write(file_name(1998, 40), pair(older));
    dir.write(file_name(1998, 44), pair(newer));
    const Call r = call(*st, 1998, 45, 43200000);
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(std::string(r.line2, 69), line2(newer));
}

TEST_F(GetOrbit, NoRecentFileWritesTheAdvisory) {
    const Call r = call(*st, 1998, 45, 0);
    EXPECT_EQ(r.ierr, 1);
    EXPECT_EQ(r.out,
              "\n"
              "                  ERROR  \n"
              "\n"
              " RECENT NORAD TWO LINE ELEMENT FILE NOT FOUND\n"
              "               FOR VANTRIS: \n"
              " File does not exist or most recent file\n"
              "          exceeds 1 month old\n"
              "       Obtain updated element file\n");
    EXPECT_EQ(std::string(r.line1, 69), std::string(69, '#'));
}

TEST_F(GetOrbit, EpochAtTheRequestedTimeGivesTheEpochRevolution) {
    // A stray first line of ours without its second line, other
    // spacecraft and text around the pair.
    Elements other;
    other.catalog = 25544;
    // If the wrong spacecraft were picked, the result would be near 1 instead of 1000.
    other.revolution = 1;
    Elements ours;
    const std::string text = "NOAA 15\n" + pair(other) + line1(ours) + "\n" + "VANTRIS\n" +
                             "1 garbage line\n" + pair(ours) + pair(other);
    dir.write(file_name(1998, 45), text);
    // Epoch 98045.5 is 12:00 of day 45; mean anomaly 0 and perigee 90
    // degrees put the spacecraft a quarter revolution past the node.
    const Call r = call(*st, 1998, 45, 43200000);
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(r.orbnum, 1000);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::string(r.line1, 69), line1(ours));
    EXPECT_EQ(std::string(r.line2, 69), line2(ours));
}

TEST_F(GetOrbit, CountsRevolutionsSinceEpoch) {
    Elements e;
    e.perigee = 0.0;
    e.mean_motion = 14.25;
    dir.write(file_name(1998, 45), pair(e));
    // Ten days at 14.25 revolutions a day; the nodal period is a little
    // longer than the mean-motion period at this inclination.
    const Call r = call(*st, 1998, 55, 43200000);
    EXPECT_EQ(r.ierr, 0);
    // Ten days at 14.25 make 142.5 revolutions, starting at the node because perigee and anomaly
    // are both zero. One either way leaves room for the difference between the two periods; the
    // exact turn is tested further down.
    EXPECT_GE(r.orbnum, 1000 + 142 - 1);
    EXPECT_LE(r.orbnum, 1000 + 142 + 1);
    // At epoch, true anomaly 180 and perigee 270 degrees: a quarter
    // revolution into the next orbit.
    e.mean_anomaly = 180.0;
    // 180 and 270 degrees add up to 450, or 1.25 revolutions, so the sum must not be reduced to a
    // single turn before it is counted.
    e.perigee = 270.0;
    dir.write(file_name(1998, 45), pair(e));
    const Call next = call(*st, 1998, 45, 43200000);
    EXPECT_EQ(next.orbnum, 1001);
}

TEST_F(GetOrbit, MeanAnomalyIsReadInDegrees) {
    // At epoch, mean anomaly 300 degrees (true anomaly 299.8) and perigee
    // 90 degrees: 1.08 revolutions past the epoch's node.  Read as 300
    // radians (268.8 degrees) it would stay within the epoch revolution.
    Elements e;
    e.mean_anomaly = 300.0;
    e.eccentricity = 20000;  // 0.002
    dir.write(file_name(1998, 45), pair(e));
    EXPECT_EQ(call(*st, 1998, 45, 43200000).orbnum, 1001);
    // 250 degrees (true anomaly 250.2) plus 90 stays short of a revolution;
    // as radians (283.9 degrees) it would not.
    e.mean_anomaly = 250.0;
    dir.write(file_name(1998, 45), pair(e));
    EXPECT_EQ(call(*st, 1998, 45, 43200000).orbnum, 1000);
}

// The nodal period of the element set, from its mean motion as the
// published initialisation recovers the semi-major axis, with the
// secular J2 term: the earth model of the two-line elements.
double nodal_period(double n_rev_day, double e, double incl_deg) {
    const auto& earth = testing::kOrbitNumberEarth;
    const long double pi = std::numbers::pi_v<long double>;
    const long double c = std::cos(static_cast<long double>(incl_deg) * pi / 180.0L);
    const long double a = testing::recovered_axis_km(earth, n_rev_day, e, incl_deg);
    const long double ratio = earth.re / a;
    // At 98.2 degrees the squared cosine is about 0.02, so the last bracket is about -0.92 and the
    // whole factor exceeds one: the nodal period comes out longer than the Keplerian one.
    return static_cast<double>(2.0L * pi * std::sqrt(a * a * a / earth.gm) *
                               (1.0L - 1.5L * earth.j2 * ratio * ratio * (4.0L * c * c - 1.0L)));
}

TEST_F(GetOrbit, RevolutionCountTurnsAtTheNodalPeriodOfTheJ2Model) {
    // Node at epoch (perigee and mean anomaly 0, circular): the count
    // turns every nodal period.  Sixty days on, one second either side of
    // the 857th turn: the J2 term is a thousandth of the period, and a
    // tenth of a percent of it moves the turn by 6 seconds.
    Elements e;
    e.perigee = 0.0;
    e.eccentricity = 0;
    e.mean_motion = 14.25;
    e.epoch_day = 45.0;
    // The epoch inside is day 45, but the request falls about 60 days later, on day 105. The file
    // name must lie within the search window of that day, hence 103.
    dir.write(file_name(1998, 103), pair(e));
    const double period = nodal_period(e.mean_motion, 0.0, e.inclination);
    const int turns = 857;
    const double turn = turns * period;  // seconds after 00:00 of day 45
    const int day = 45 + static_cast<int>(turn / 86400.0);
    const double second = std::fmod(turn, 86400.0);
    // The one-second offsets must not cross midnight, because day is worked out once and shared by
    // both cases.
    ASSERT_GT(second, 10.0);
    ASSERT_LT(second, 86390.0);
    struct Case {
        double offset_s;
        int orbnum;
    };
    for (const Case c : {Case{-1.0, 1000 + turns - 1}, Case{1.0, 1000 + turns}}) {
        const int msec = static_cast<int>(std::lround((second + c.offset_s) * 1000.0));
        const Call r = call(*st, 1998, day, msec);
        EXPECT_EQ(r.ierr, 0);
        EXPECT_EQ(r.orbnum, c.orbnum) << c.offset_s;
    }
}

TEST_F(GetOrbit, CatalogueNumberIsASetting) {
    Elements other;
    other.catalog = 25544;
    other.revolution = 4242;
    dir.write(file_name(1998, 45), pair(Elements{}) + pair(other));
    // Set after the fixture has built its State, so the number must be taken up by a later call
    // and not fixed at construction.
    ScopedEnv number{"ZUZIVUREZ_CATALOG_NUMBER", "25544"};
    const Call r = call(*st, 1998, 45, 43200000);
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(r.orbnum, 4242);
}

TEST_F(GetOrbit, AbsentOrMalformedElementSetsFail) {
    Elements other;
    other.catalog = 11111;
    const std::string good1 = line1(Elements{});
    const std::string good2 = line2(Elements{});
    // Columns first .. of a line replaced by text, the checksum made right.
    auto edited = [](std::string line, std::size_t first, const std::string& text) {
        return checked(line.replace(first - 1, text.size(), text));
    };
    // The fields after the catalogue number moved right by `by` columns,
    // as a line re-spaced by hand.
    auto shifted = [](const std::string& line, std::size_t by) {
        return checked(line.substr(0, 7) + std::string(by, ' ') + line.substr(7));
    };
    Elements far_epoch;
    // A thousand needs 13 characters where 12 are planned, so the later fields move right by one
    // and the last character before the checksum is cut.
    far_epoch.epoch_day = 1e3;
    Elements too_fast;
    too_fast.mean_motion = 25.0;
    struct Case {
        const char* name;
        std::string line1, line2;
    };
    // Some replacements begin one column before their field: an eccentricity of 1 needs an eighth
    // digit, which takes the blank column 26. The checksum case bypasses the renewal by appending
    // a digit that differs from the right one, 0 for a 9 and 9 for the rest.
    const Case malformed[] = {
        {"mean motion not a number", good1, edited(good2, 55, "x.2")},
        {"negative eccentricity", good1, edited(good2, 27, "-000001")},
        {"line 1 cut to 20 characters", good1.substr(0, 20), good2},
        {"line 2 cut to 68 characters", good1, good2.substr(0, 68)},
        {"line 1 shifted by one", shifted(good1, 1), good2},
        {"line 2 shifted by one", good1, shifted(good2, 1)},
        {"both shifted by two", shifted(good1, 2), shifted(good2, 2)},
        {"other satellite on line 2", good1, line2(other)},
        {"checksum", good1, edited(good2, 69, good2[68] == '9' ? "0" : "9").substr(0, 68) +
                                (good2[68] == '9' ? "0" : "9")},
        {"blank epoch day", edited(good1, 21, std::string(12, ' ')), good2},
        {"blank revolution", good1, edited(good2, 64, std::string(5, ' '))},
        {"blank mean motion", good1, edited(good2, 52, std::string(12, ' '))},
        {"negative epoch day", edited(good1, 21, "-45.50000000"), good2},
        {"epoch day 0.5", edited(good1, 21, "000.50000000"), good2},
        {"epoch day beyond the year", line1(far_epoch), good2},
        {"epoch day 1e11", edited(good1, 21, "1.0000000E11"), good2},
        {"eccentricity 1", good1, edited(good2, 26, "10000000")},
        {"mean motion 25 rev/day", good1, line2(too_fast)},
    };
    const std::string path = dir.file(file_name(1998, 45));
    for (const Case& c : malformed) {
        SCOPED_TRACE(c.name);
        dir.write(file_name(1998, 45), c.line1 + "\n" + c.line2 + "\n");
        const Call r = call(*st, 1998, 45, 43200000);
        EXPECT_EQ(r.ierr, 1);
        EXPECT_EQ(r.out, " Error reading " + path + "\n");
        EXPECT_EQ(std::string(r.line2, 69), std::string(69, '#'));
    }

    dir.write(file_name(1998, 45), pair(other) + good1 + "\n");
    const Call absent = call(*st, 1998, 45, 43200000);
    EXPECT_EQ(absent.ierr, 1);
    EXPECT_EQ(absent.out, " Vantris not found in NORAD TLE file...\n");
}

// Times that would overflow the day numbers are refused before any file
// is looked for.
TEST_F(GetOrbit, RequestedTimeOutOfRangeFails) {
    // A usable file is in place, so the refusals below can only come from the requested time.
    dir.write(file_name(1998, 45), pair(Elements{}));
    struct Case {
        int32_t year, day, msec;
    };
    const Case cases[] = {{-2147483647 - 1, 45, 0}, {2147483647, 45, 0}, {1998, 0, 0},
                          {1998, 367, 0},           {1998, 45, -1},     {1998, 45, 86401000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        const Call r = call(*st, c.year, c.day, c.msec);
        EXPECT_EQ(r.ierr, 1);
        EXPECT_EQ(r.out.rfind(" GETORBIT: requested time out of range:", 0), 0u) << r.out;
        EXPECT_EQ(std::string(r.line1, 69), std::string(69, '#'));
    }
    // Half a second past 86400 s is accepted, as a leap second needs, while 86401 s is refused
    // above.
    const Call leap_second = call(*st, 1998, 45, 86400500);
    EXPECT_EQ(leap_second.ierr, 0) << leap_second.out;
}

TEST_F(GetOrbit, NoMeanMotionUsesTheLastGoodOrbit) {
    Elements none;
    // Zero is a readable number, so it gives status 2, unlike a blank or garbled mean motion,
    // which gives 1.
    none.mean_motion = 0.0;
    dir.write(file_name(1998, 45), pair(none));
    const Call first = call(*st, 1998, 45, 43200000);
    EXPECT_EQ(first.ierr, 2);
    EXPECT_EQ(first.orbnum, 0);  // no earlier orbit to fall back on

    dir.write(file_name(1998, 45), pair(Elements{}));
    const Call good = call(*st, 1998, 46, 43200000);
    EXPECT_EQ(good.ierr, 0);
    // The request time stays the same as in the good call, so the fallback must give the same
    // number, while the returned lines are those of the new file.
    dir.write(file_name(1998, 45), pair(none));
    const Call kept = call(*st, 1998, 46, 43200000);
    EXPECT_EQ(kept.ierr, 2);
    EXPECT_EQ(kept.orbnum, good.orbnum);
    EXPECT_EQ(std::string(kept.line2, 69), line2(none));
}

TEST_F(GetOrbit, CEntryWritesSixtyNineCharactersPerLine) {
    dir.write(file_name(1998, 45), pair(Elements{}));
    // Eleven spare bytes on each line show that nothing is written after column 69, not even a
    // terminator. C callers must therefore use the length.
    char lines[2][80];
    std::memset(lines, '#', sizeof lines);
    const int32_t year = 1998, day = 45, msec = 43200000;
    int32_t orbnum = 0, ierr = -1;
    ::testing::internal::CaptureStdout();
    ::getorbit(&year, &day, &msec, &orbnum, &ierr, lines[0], lines[1]);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(orbnum, 1000);
    EXPECT_EQ(std::string(lines[0], 69), line1(Elements{}));
    EXPECT_EQ(std::string(lines[0] + 69, 11), std::string(11, '#'));
    EXPECT_EQ(std::string(lines[1] + 69, 11), std::string(11, '#'));
}

TEST(Dkeplr, SolvesKeplersEquation) {
    const double two_pi = 2.0 * std::numbers::pi;
    struct Case {
        double m, e, expected;
    };
    // With no eccentricity the answer is the anomaly itself reduced to one turn: 7 gives about
    // 0.717 and -7 about -0.717.
    const Case exact[] = {
        {0.0, 0.3, 0.0},
        {1.0, 0.0, 1.0},
        {7.0, 0.0, std::fmod(7.0, two_pi)},
        {-7.0, 0.0, std::fmod(-7.0, two_pi)},  // the sign follows the anomaly
    };
    for (const Case& c : exact) EXPECT_EQ(dkeplr(c.m, c.e), c.expected) << c.m << " " << c.e;
    for (double e : {0.001, 0.1, 0.7}) {
        for (double m : {0.3, 2.0, 3.1, 5.5}) {
            const double ea = dkeplr(m, e);
            // Putting the result back into Kepler's equation needs no table of solutions. The
            // anomalies chosen are all below one turn, so no reduction enters the comparison.
            EXPECT_NEAR(ea - e * std::sin(ea), m, 1e-14) << m << " " << e;
        }
    }
}

}  // namespace
}  // namespace zuzivurez::orbit
