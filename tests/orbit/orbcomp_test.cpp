#include "orbit/orbcomp.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "orbit/orb_interp.h"
#include "support/orbit_truth.h"
#include "support/test_files.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/orbit_engine/element_store.h"
#include "support/segment_inputs.h"

namespace zuzivurez::orbit {
namespace {

using zuzivurez::testing::build_file;
using zuzivurez::testing::FileShape;
using zuzivurez::testing::kEpochDay;
using zuzivurez::testing::kEpochSec;
using zuzivurez::testing::kEpochYear;
using zuzivurez::testing::ScopedEnv;
using zuzivurez::testing::TempDir;
using zuzivurez::testing::TruthOrbit;

// The elements of every case are of the common epoch; the data follow a
// day (and a little) later.
constexpr int kTruthMinutes = 4 * 1440;

// A LAC file of the given length, the other shape values as they stand.
FileShape lac_file(double seconds) {
    FileShape shape;
    shape.gac = false;
    shape.seconds = seconds;
    return shape;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The six corrections of the first fit iteration, as the fit prints them.
std::optional<std::array<double, 6>> first_correction(const std::string& out) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream values(line);
        std::array<double, 6> v{};
        int n = 0;
        while (n < 6 && values >> v[static_cast<std::size_t>(n)]) ++n;
        std::string rest;
        if (n == 6 && !(values >> rest)) return v;
    }
    return std::nullopt;
}

class OrbComp : public ::testing::Test {
protected:
    void SetUp() override {
        truth_ = std::make_unique<TruthOrbit>(zuzivurez::testing::kTrueElements, kEpochYear,
                                              kEpochDay, kEpochSec, kTruthMinutes);
        ASSERT_TRUE(truth_->ok());
        // The store starts from the true elements unless a case moves them.
        seed(zuzivurez::testing::kTrueElements);
        orb->norb = -99;
    }

    void seed(const double elem[6]) {
        ASSERT_TRUE(
            zuzivurez::testing::write_store(store(), elem, kEpochYear, kEpochDay, kEpochSec));
    }

    std::string store() const { return dir.file("elements.dat"); }
    void namelist(const std::string& members) {
        dir.write("orbctl.nl", "&orbctl " + members + " /\n");
    }

    struct Run {
        int32_t ier = 0;
        std::string out;
    };
    Run run(const std::vector<navinput>& records) {
        Run r;
        ::testing::internal::CaptureStdout();
        orbcomp(*st, *work, records.data(), static_cast<int32_t>(records.size()), qc, *orb, r.ier);
        r.out = ::testing::internal::GetCapturedStdout();
        return r;
    }

    TempDir dir;
    ScopedEnv orbctl{"ORBCTL", dir.path()};
    ScopedEnv elements{"ELEMENTS", dir.path()};
    ScopedEnv url{"ZUZIVUREZ_OPERATOR_URL", std::nullopt};
    navqc qc = zuzivurez::testing::plausible_years();
    // A fresh orbit state and propagator storage, as a new context has.
    void reset() {
        st = std::make_unique<State>();
        work = std::make_unique<sibling::PropagatorWork>();
    }
    std::unique_ptr<State> st = std::make_unique<State>();
    std::unique_ptr<sibling::PropagatorWork> work = std::make_unique<sibling::PropagatorWork>();
    std::unique_ptr<orbdata> orb = std::make_unique<orbdata>();
    std::unique_ptr<TruthOrbit> truth_;
};

TEST(OrbctlSample, HoldsTheDefaultsAndAsksForTheFit) {
    OrbCtl nl;
    const auto members = orbctl_members(nl);
    ::testing::internal::CaptureStdout();
    const bool ok = fio::read_namelist(ZZ_SOURCE_DIR "/data/orbctl.nl", "orbctl", members);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(ok);
    const OrbCtl defaults;
    EXPECT_FALSE(nl.fit);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(nl.updtol[i], defaults.updtol[i]) << i;
        EXPECT_EQ(nl.s0[i], defaults.s0[i]) << i;
    }
    EXPECT_EQ(nl.pmaglm[0], defaults.pmaglm[0]);
    EXPECT_EQ(nl.pmaglm[1], defaults.pmaglm[1]);
    EXPECT_EQ(nl.gps_scal_p, defaults.gps_scal_p);
    EXPECT_EQ(nl.nmin, defaults.nmin);
    EXPECT_EQ(nl.iplt, defaults.iplt);
    EXPECT_EQ(nl.li, defaults.li);
    EXPECT_EQ(nl.mi, defaults.mi);
    EXPECT_EQ(nl.ndmax, defaults.ndmax);
}

TEST_F(OrbComp, FitDecisionFollowsFileLengthAndFixCount) {
    struct Case {
        const char* name;
        bool gac;
        double seconds;
        int max_fixes;
        const char* fit;  // namelist value
        bool fit_after;
        bool stored;
    };
    const Case cases[] = {
        {"long GAC is fitted", true, 5941.0, 1 << 30, "T", false, true},
        {"GAC of 99 minutes keeps the setting", true, 5940.0, 1 << 30, "T", true, false},
        {"too few fixes are not fitted", false, 900.0, 2, "F", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        seed(zuzivurez::testing::kTrueElements);
        const std::string before = read_file(store());
        namelist(std::string("fit = ") + c.fit);
        FileShape shape;
        shape.gac = c.gac;
        shape.seconds = c.seconds;
        shape.max_fixes = c.max_fixes;
        const Run r = run(build_file(*truth_, shape));
        EXPECT_EQ(r.ier, 0) << r.out;
        EXPECT_EQ(st->orbctl.fit, c.fit_after);
        EXPECT_EQ(read_file(store()) != before, c.stored);
        EXPECT_GT(orb->norb, 0);
    }
}

// A fit that no fix supports fails and stores nothing: a file without
// fixes that is still asked to be fitted (nmin 0), and fixes whose
// residuals are not finite because the stored orbit is near-parabolic.
TEST_F(OrbComp, FitThatUsedNoFixFailsAndStoresNothing) {
    struct Case {
        const char* name;
        int max_fixes;
        double a, e;
    };
    const double* truth = zuzivurez::testing::kTrueElements;
    const Case cases[] = {
        {"no fix at all", 0, truth[0], truth[1]},
        {"near-parabolic elements", 1 << 30, 3.87e24, 0.9999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        double elem[6];
        std::copy(truth, truth + 6, elem);
        elem[0] = c.a;
        elem[1] = c.e;
        seed(elem);
        const std::string before = read_file(store());
        namelist("fit = F, nmin = 0");
        FileShape shape = lac_file(600.0);
        shape.max_fixes = c.max_fixes;
        orb->norb = -99;
        const Run r = run(build_file(*truth_, shape));
        EXPECT_EQ(r.ier, 1) << r.out;
        EXPECT_EQ(read_file(store()), before);
        EXPECT_EQ(orb->norb, -99);
    }
}

TEST_F(OrbComp, ElementsOlderThanADayAreBroughtForwardAndWeightedLess) {
    struct Case {
        double age;  // seconds between the epoch and the first scan line
        bool scaled;
    };
    const Case cases[] = {{86400.0, false}, {86401.0, true}, {6.5 * 86400.0, true}};
    for (const Case& c : cases) {
        reset();
        namelist("fit = T");
        FileShape shape = lac_file(300.0);
        shape.start = kEpochSec + c.age - 86400.0;
        shape.fix_interval = 1.0;  // a start second off the ten-second grid
        if (c.age > 2 * 86400.0) {
            shape.day = kEpochDay + static_cast<int>(c.age / 86400.0);
            shape.start = kEpochSec + std::fmod(c.age, 86400.0);
        }
        const Run r = run(build_file(*truth_, shape));
        EXPECT_EQ(r.ier, 0) << r.out;
        const double factor = c.scaled ? (c.age / 86400.0) * (c.age / 86400.0) : 1.0;
        EXPECT_EQ(st->orbctl.s0[0], 10000.0 / factor) << c.age;
        EXPECT_EQ(st->orbctl.s0[5], 400000.0 / factor) << c.age;
        EXPECT_GT(orb->norb, 0);
    }
}

TEST_F(OrbComp, ElementsTooOldAreRefusedWithTheAdvisory) {
    ScopedEnv site{"ZUZIVUREZ_OPERATOR_URL", "https://ops.example/vantris"};
    namelist("fit = T");
    FileShape shape = lac_file(60.0);
    shape.day = kEpochDay + 7;
    shape.start = kEpochSec + 1.0;
    shape.fix_interval = 1.0;
    const Run r = run(build_file(*truth_, shape));
    EXPECT_EQ(r.ier, 1);
    EXPECT_EQ(orb->norb, 0);
    const std::string stars = " " + std::string(50, '*') + "\n";
    const std::string advisory = " \n" + stars + " \n" +
                                 "  ELEMENTS MORE THAN 7  DAYS PRIOR TO DATA\n" + " \n" +
                                 "         FOR DATA PRIOR TO DECEMBER 24, 2004\n" +
                                 "     PLEASE DOWNLOAD THE LATEST ELEMENTS.DAT FILE\n" +
                                 "         FROM THE VELMOR/TARNEL ONDIRA PROJECT\n" + " \n" +
                                 "             FOR ALL SUBSEQUENT DATA\n" +
                                 "     PLEASE CONTACT KORVENT (https://ops.example/vantris)\n" +
                                 " \n" + stars + " \n";
    ASSERT_GE(r.out.size(), advisory.size());
    EXPECT_EQ(r.out.substr(r.out.size() - advisory.size()), advisory);
}

TEST_F(OrbComp, FailuresBeforeTheTableLeaveItUntouched) {
    namelist("fit = T");
    const auto records = build_file(*truth_, lac_file(60.0));

    std::filesystem::remove(store());
    Run r = run(records);
    EXPECT_EQ(r.ier, sibling::kStoreUnreadable);
    EXPECT_EQ(orb->norb, -99);

    r = run({});
    EXPECT_EQ(r.ier, 1);
    EXPECT_EQ(orb->norb, -99);

    std::filesystem::remove(dir.file("orbctl.nl"));
    r = run(records);
    EXPECT_EQ(r.ier, 1);
    EXPECT_NE(r.out.find(dir.file("orbctl.nl")), std::string::npos);
    EXPECT_EQ(orb->norb, -99);
}

TEST_F(OrbComp, FieldDegreeAboveTheShippedFieldIsReported) {
    const std::string limited =
        " ORBCOMP:  LI, MI above the shipped gravity field; degree and order 36 used\n";
    struct Case {
        const char* members;
        bool reported;
    };
    for (const Case& c : {Case{"li = 100", true}, Case{"li = 36, mi = 37", true},
                          Case{"li = 36, mi = 36", false}, Case{"li = 21, mi = 21", false}}) {
        SCOPED_TRACE(c.members);
        reset();
        namelist(c.members);
        const Run r = run({});
        EXPECT_EQ(r.out.find(limited) != std::string::npos, c.reported) << r.out;
    }
}

TEST_F(OrbComp, NamelistValuesPersistAndAreEchoed) {
    namelist("fit = T, NMIN = 5, updtol(2) = 3e-5");
    const auto records = build_file(*truth_, lac_file(60.0));
    Run r = run(records);
    ASSERT_EQ(r.ier, 0) << r.out;
    EXPECT_NE(r.out.find(" &ORBCTL\n"), std::string::npos);
    EXPECT_NE(r.out.find(" NMIN = 5,\n"), std::string::npos);
    namelist("li = 8");
    r = run(records);
    EXPECT_EQ(st->orbctl.nmin, 5);
    EXPECT_EQ(st->orbctl.updtol[1], 3e-5);
    EXPECT_EQ(st->orbctl.li, 8);
    EXPECT_NE(r.out.find(" LI = 8,\n"), std::string::npos);
}

TEST_F(OrbComp, TableBracketsTheScanLinesAtOneMinuteSteps) {
    // First scan line 150 s after the epoch, on the epoch day.
    namelist("fit = T");
    FileShape shape = lac_file(600.0);
    shape.day = kEpochDay;
    shape.start = kEpochSec + 150.0;
    shape.fix_interval = 1.0;
    const Run r = run(build_file(*truth_, shape));
    ASSERT_EQ(r.ier, 0) << r.out;
    EXPECT_EQ(orb->iyorb, kEpochYear);
    EXPECT_EQ(orb->idorb, kEpochDay);
    EXPECT_EQ(orb->orbtim[0], kEpochSec + 60.0);  // nstr = 2
    // nstp = int(750 / 60 + 90) = 102 steps; the table holds steps 2..102.
    EXPECT_EQ(orb->norb, 101);
    EXPECT_EQ(orb->orbtim[orb->norb - 1], kEpochSec + 101 * 60.0);
    for (int k = 1; k < orb->norb; ++k) ASSERT_EQ(orb->orbtim[k] - orb->orbtim[k - 1], 60.0);
}

TEST_F(OrbComp, LargeSemiMajorAxisOrMeanAnomalyCorrectionIsAppliedAlone) {
    // Elements 400 m off in the semi-major axis, or 0.005 degree in the
    // mean anomaly, with that element's tolerance so small that its first
    // correction exceeds 500 tolerances: the other four stay put.  The
    // tolerance lies below the rounding of the elements (1e-12 km in a),
    // so that no iteration can meet it.
    struct Case {
        int element;  // 0-based
        double offset;
        const char* tolerance;
    };
    for (const Case c : {Case{0, 0.4, "updtol(1) = 1e-14"}, Case{5, 0.005, "updtol(6) = 1e-14"}}) {
        SCOPED_TRACE(c.tolerance);
        reset();
        double elem[6];
        std::copy(zuzivurez::testing::kTrueElements, zuzivurez::testing::kTrueElements + 6, elem);
        elem[c.element] += c.offset;
        seed(elem);
        namelist(std::string("fit = F, ") + c.tolerance);
        const Run r = run(build_file(*truth_, lac_file(900.0)));
        // The first iteration line: six corrections, elements 2..5 zero.
        const auto first = first_correction(r.out);
        ASSERT_TRUE(first.has_value()) << r.out;
        const auto& v = *first;
        EXPECT_GT(std::fabs(v[static_cast<std::size_t>(c.element)]), 500 * 1e-14);
        for (std::size_t i = 1; i <= 4; ++i) EXPECT_EQ(v[i], 0.0) << i;
        // The tolerance is never met: ten iterations, no elements stored.
        EXPECT_EQ(r.ier, 1);
        EXPECT_NE(r.out.find("\n ORBCOMP:  MAX ITERATIONS PERFORMED\n"), std::string::npos);
        EXPECT_GT(orb->norb, 0);
    }
}

TEST_F(OrbComp, ClippedCorrectionsKeepTheirSign) {
    // Inclination 0.004 degree high, node 0.004 degree low and perigee a
    // degree ahead (the argument of latitude kept), with tolerances so
    // small that the three first corrections exceed 500 of them: each is
    // clipped to its largest step, in its own direction.
    double elem[6];
    std::copy(zuzivurez::testing::kTrueElements, zuzivurez::testing::kTrueElements + 6, elem);
    elem[2] += 0.004;
    elem[3] -= 0.004;
    elem[4] += 1.0;
    elem[5] -= 1.0;
    seed(elem);
    namelist("fit = F, updtol(3) = 1e-7, updtol(4) = 1e-7, updtol(5) = 1e-7");
    const Run r = run(build_file(*truth_, lac_file(900.0)));
    const auto first = first_correction(r.out);
    ASSERT_TRUE(first.has_value()) << r.out;
    EXPECT_NEAR((*first)[2], -500 * 1e-7, 1e-15);
    EXPECT_NEAR((*first)[3], 500 * 1e-7, 1e-15);
    EXPECT_NEAR((*first)[4], -500 * 1e-7, 1e-15);
}

TEST_F(OrbComp, EccentricityCorrectionStopsAtZero) {
    // Perigee on the wrong side of a nearly circular orbit (the argument of
    // latitude kept): the linear correction of the eccentricity overshoots
    // below zero, and the eccentricity is held at zero instead.
    double elem[6];
    std::copy(zuzivurez::testing::kTrueElements, zuzivurez::testing::kTrueElements + 6, elem);
    elem[4] += 180.0;
    elem[5] -= 180.0;
    seed(elem);
    namelist("fit = F");
    const Run r = run(build_file(*truth_, lac_file(900.0)));
    EXPECT_EQ(r.out.find("eccentricity"), std::string::npos) << r.out;
    const auto first = first_correction(r.out);
    ASSERT_TRUE(first.has_value()) << r.out;
    EXPECT_NEAR((*first)[1], -elem[1], 1e-12);
    EXPECT_GT(orb->norb, 0);
}

// Mean errors of the orbit table over the data and of every scan line.
struct Accuracy {
    double table_rms_km = 0.0;
    double line_max_km = 0.0;
};

class OrbCompEndToEnd : public OrbComp {
protected:
    // The record in a slot of the store (its last slot for 0).
    sibling::ElementsRecord stored(int32_t slot) {
        sibling::ElementsRecord rec;
        sibling::ElementsReader reader;
        EXPECT_EQ(reader.open(store().c_str()), sibling::ElementsReader::Open::ok);
        sibling::SlotCheck check{};
        EXPECT_TRUE(reader.read(slot == 0 ? reader.slots() : slot, check, rec));
        EXPECT_EQ(check, sibling::SlotCheck::valid);
        return rec;
    }

    // Fits elements a day and a half old, `offset` kilometres off at their
    // epoch (offset 1: 0.4 km in a, 0.5 km across the track, 0.6 km along
    // it, some 140 km along the track by the time of the data), to GPS
    // fixes with 15 m noise from an orbit of a finer geopotential.
    Accuracy fit_file(const FileShape& shape, const char* fit, double offset) {
        const double* truth = zuzivurez::testing::kTrueElements;
        const double start[6] = {truth[0] + 0.4 * offset, truth[1], truth[2] + 0.004 * offset,
                                 truth[3] - 0.004 * offset, truth[4], truth[5] + 0.005 * offset};
        seed(start);
        namelist(std::string("fit = ") + fit);
        const auto records = build_file(*truth_, shape, 7);
        const Run r = run(records);
        EXPECT_EQ(r.ier, 0) << r.out;
        EXPECT_EQ(r.out.find("MAX ITERATIONS"), std::string::npos) << r.out;
        Accuracy acc;
        if (orb->norb <= 0) return acc;

        // The table within the data span, against the truth.
        std::vector<double> t(orb->orbtim, orb->orbtim + orb->norb);
        const auto expected = truth_->at(orb->iyorb, orb->idorb, t);
        const double day_offset =
            86400.0 * (sibling::jd(shape.year, 1, shape.day) -
                       sibling::jd(orb->iyorb, 1, orb->idorb));
        double sum = 0.0;
        int n = 0;
        for (int k = 0; k < orb->norb; ++k) {
            const double in_data = orb->orbtim[k] - day_offset;
            if (in_data < shape.start - 120.0 || in_data > shape.start + shape.seconds + 120.0)
                continue;
            for (int i = 0; i < 3; ++i) {
                const double d = orb->orbpos[k][i] - expected[k][i];
                sum += d * d;
            }
            ++n;
        }
        acc.table_rms_km = std::sqrt(sum / n);

        // Every scan line from its frame's time tag.
        const int per_frame = shape.gac ? 5 : 1;
        const double line_step = shape.gac ? 4.0 / 6.0 : 1.0 / 6.0;
        const double timref[3] = {static_cast<double>(shape.year),
                                  static_cast<double>(shape.day), shape.start};
        std::vector<double> line_time, line_sec;
        for (const navinput& rec : records)
            for (int j = 0; j < per_frame; ++j) {
                line_sec.push_back(rec.msec / 1000.0 + j * line_step);
                line_time.push_back(line_sec.back() - shape.start);
            }
        const int nlines = static_cast<int>(line_time.size());
        std::vector<float> pos(3 * nlines), vel(3 * nlines);
        std::vector<int32_t> flags(nlines);
        ::testing::internal::CaptureStdout();
        orb_interp(*orb, nlines, timref, line_time.data(),
                   reinterpret_cast<float(*)[3]>(pos.data()),
                   reinterpret_cast<float(*)[3]>(vel.data()), flags.data());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        const auto line_truth = truth_->at(shape.year, shape.day, line_sec);
        for (int k = 0; k < nlines; ++k) {
            EXPECT_EQ(flags[k], 0);
            double d2 = 0.0;
            for (int i = 0; i < 3; ++i) {
                const double d = static_cast<double>(pos[3 * k + i]) - line_truth[k][i];
                d2 += d * d;
            }
            acc.line_max_km = std::max(acc.line_max_km, std::sqrt(d2));
        }
        return acc;
    }
};

// Accuracy wanted of a file's orbit after the fit.
constexpr double kTableRmsKm = 0.020;
constexpr double kLineMaxKm = 0.025;

TEST_F(OrbCompEndToEnd, HundredMinuteGacFileIsFittedToTheTruth) {
    FileShape shape;
    shape.gac = true;
    shape.start = 79200.0;
    shape.seconds = 6000.0;
    const Accuracy acc = fit_file(shape, "T", 1.0);  // a long GAC file is fitted anyway
    EXPECT_LT(acc.table_rms_km, kTableRmsKm);
    EXPECT_LT(acc.line_max_km, kLineMaxKm);
    RecordProperty("table_rms_m", std::to_string(acc.table_rms_km * 1000.0));
    RecordProperty("line_max_m", std::to_string(acc.line_max_km * 1000.0));

    // The improved elements went to the store after the seeded record:
    // crossings up to the table's first vector as propagated (init 1)
    // except the last of them (init 0); later ones as propagated, and
    // also as fitted while more than 90 minutes of the table follow.
    sibling::ElementsReader reader;
    ASSERT_EQ(reader.open(store().c_str()), sibling::ElementsReader::Open::ok);
    ASSERT_GE(reader.slots(), 2);
    const double first = orb->orbtim[0];
    const double last = orb->orbtim[orb->norb - 1];
    std::vector<sibling::ElementsRecord> written;
    std::vector<double> at;
    for (int32_t slot = 2; slot <= reader.slots(); ++slot) {
        sibling::SlotCheck check{};
        sibling::ElementsRecord rec;
        ASSERT_TRUE(reader.read(slot, check, rec));
        ASSERT_EQ(check, sibling::SlotCheck::valid) << slot;
        written.push_back(rec);
        at.push_back(86400.0 * (sibling::jd(rec.year, 1, rec.day) -
                                sibling::jd(orb->iyorb, 1, orb->idorb)) + rec.sec);
    }
    int fitted_later = 0;
    for (std::size_t k = 0; k < written.size(); ++k) {
        if (k > 0) {
            EXPECT_NEAR(at[k] - at[k - 1], 99.0 * 60.0, 120.0) << k;
        }
        if (at[k] <= first) {
            const bool last_before = k + 1 == written.size() || at[k + 1] > first;
            EXPECT_EQ(written[k].init, last_before ? 0 : 1) << k;
        } else {
            EXPECT_EQ(written[k].init, at[k] < last - 5400.0 ? 0 : 1) << k;
            fitted_later += written[k].init == 0;
        }
    }
    EXPECT_GE(fitted_later, 1);
}

TEST_F(OrbCompEndToEnd, NodeExactlyNinetyMinutesBeforeTheTableEndIsNotFitted) {
    // A crossing later than the first table time is stored as fitted only
    // while more than 90 one-minute steps of the table follow it.  This
    // file puts a crossing exactly 90 steps before the end; a minute more
    // of data makes it 91.
    struct Case {
        double seconds;
        int steps_after;
        int init;
    };
    for (const Case c : {Case{900.0, 90, 1}, Case{960.0, 91, 0}}) {
        SCOPED_TRACE(c.seconds);
        reset();
        FileShape shape = lac_file(c.seconds);
        shape.start = 36000.0;
        fit_file(shape, "F", 0.1);
        ASSERT_GT(orb->norb, 0);
        const sibling::ElementsRecord rec = stored(0);
        const double at = 86400.0 * (sibling::jd(rec.year, 1, rec.day) -
                                     sibling::jd(orb->iyorb, 1, orb->idorb)) + rec.sec;
        ASSERT_GT(at, orb->orbtim[0]);
        EXPECT_EQ(orb->orbtim[orb->norb - 1] - at, 60.0 * c.steps_after);
        EXPECT_EQ(rec.init, c.init);
    }
}

TEST_F(OrbCompEndToEnd, NodeAtTheFirstTableVectorIsTheLastOneBeforeTheData) {
    // A crossing on the table's first step still belongs to the crossings
    // before the data: it is stored, and as supported by the fit.
    FileShape shape = lac_file(900.0);
    shape.start = 36900.0;
    fit_file(shape, "F", 0.1);
    ASSERT_GT(orb->norb, 0);
    sibling::ElementsReader reader;
    ASSERT_EQ(reader.open(store().c_str()), sibling::ElementsReader::Open::ok);
    bool seen = false;
    for (int32_t slot = 2; slot <= reader.slots() && !seen; ++slot) {
        const sibling::ElementsRecord rec = stored(slot);
        const double at = 86400.0 * (sibling::jd(rec.year, 1, rec.day) -
                                     sibling::jd(orb->iyorb, 1, orb->idorb)) + rec.sec;
        if (at < orb->orbtim[0]) continue;
        EXPECT_EQ(at, orb->orbtim[0]);
        EXPECT_EQ(rec.init, 0);
        seen = true;
    }
    EXPECT_TRUE(seen);
}

TEST_F(OrbCompEndToEnd, ElementsLessThanAnOrbitOldAreRewrittenInPlace) {
    // Data from 150 s after the epoch: no node lies between the epoch and
    // the table's first vector, so the fitted epoch elements replace the
    // seeded record itself, as supported by the fit.
    FileShape shape = lac_file(900.0);
    shape.day = kEpochDay;
    shape.start = kEpochSec + 150.0;
    shape.fix_interval = 1.0;
    fit_file(shape, "F", 0.1);
    ASSERT_GT(orb->norb, 0);
    const sibling::ElementsRecord rec = stored(1);
    EXPECT_EQ(rec.init, 0);
    EXPECT_EQ(rec.year, kEpochYear);
    EXPECT_EQ(rec.day, kEpochDay);
    EXPECT_EQ(rec.sec, kEpochSec);
    // Seeded 40 m high; fitted back to within a few metres of the truth.
    EXPECT_NEAR(rec.elem[0], zuzivurez::testing::kTrueElements[0], 0.01);
}

TEST_F(OrbCompEndToEnd, FifteenMinuteLacFileIsFittedToTheTruth) {
    FileShape shape = lac_file(900.0);
    shape.start = 79200.0;
    // A short file pins the semi-major axis down slowly: elements a tenth
    // as far off, as a recent fit leaves them, converge within the limit.
    const Accuracy acc = fit_file(shape, "F", 0.1);
    EXPECT_LT(acc.table_rms_km, kTableRmsKm);
    EXPECT_LT(acc.line_max_km, kLineMaxKm);
    RecordProperty("table_rms_m", std::to_string(acc.table_rms_km * 1000.0));
    RecordProperty("line_max_m", std::to_string(acc.line_max_km * 1000.0));
}

}  // namespace
}  // namespace zuzivurez::orbit
