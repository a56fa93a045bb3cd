// Navigators on separate threads: two simulated GAC files, each with its
// own parameter directory, elements store and debug directory, are set up
// and navigated segment by segment on two threads, again and again, and
// every byte they produce (records, orbit table, blocks, tilt records,
// messages, debug files, the updated store) must equal a serial run's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/orbit_truth.h"
#include "support/record_builder.h"
#include "support/sensor_pass.h"
#include "support/test_files.h"
#include "zuzivurez.hpp"

namespace zuzivurez {
namespace {

using testing::TempDir;

constexpr int kTruthMinutes = 180;
// Frames per segment: a file is navigated in several segments.
constexpr std::size_t kSegmentFrames = 300;
// Parallel runs compared with the serial one.
constexpr int kParallelRuns = 5;

template <class T>
std::string bytes_of(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A file and what its navigator starts from: the sample parameter files
// and a store of elements from the day before.
struct Scenario {
    std::vector<navinput> records;
};

// Everything a navigator produced for one file or pass.
struct Outputs {
    int32_t ier = -99;
    std::string records;   // control, quality and orbit records after set-up
    std::string segments;  // blocks, tilt record and node of every segment
    std::vector<std::string> messages;
    std::string debug_files;
    std::string store;
    int attitude_lines = 0;  // lines with an attitude (sensor path)
    // Every segment had its times, a GAC line period apart within a frame.
    bool line_times_regular = true;
    int time_failures = 0;  // segments whose time processing failed
};

constexpr double kGacLinePeriod = 4.0 / 6.0;

// A GAC file of the epoch's day from start (seconds of day).
std::vector<navinput> simulated_file(testing::TruthOrbit& truth, double start, double seconds,
                                     unsigned seed) {
    testing::FileShape shape = testing::day_after_gac_file();
    shape.day = testing::kEpochDay;
    shape.start = start;
    shape.seconds = seconds;
    auto records = testing::build_file(truth, shape, seed);
    float nadir22 = 0.0f, nadir23 = 0.0f;
    testing::tilt_readings_for(sibling::GConst{}, 0.0f, nadir22, nadir23);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A slow drift, so that every segment's attitude differs.
        const float drift = 1e-5f * static_cast<float>(i);
        records[i] = testing::RecordBuilder(records[i])
                         .attitude(0.1f + drift, -0.2f, 0.05f - drift)
                         .tilt_all(testing::kTiltNadir, nadir22, nadir23)
                         .build();
    }
    return records;
}

Outputs navigate_file(const Scenario& file) {
    Outputs out;
    const TempDir dir;
    if (!testing::copy_sample_parameters(ZZ_SOURCE_DIR "/data", dir)) return out;
    const std::string store = dir.file("elements.dat");
    if (!testing::write_store(store, testing::kDayOldElements, testing::kEpochYear,
                              testing::kEpochDay, testing::kEpochSec))
        return out;
    NavigatorSettings settings;
    settings.parameters_in(dir.path()).elements_in(dir.path());
    settings.debug_directory = dir.path();
    settings.on_message = [&out](std::string_view line) { out.messages.emplace_back(line); };
    Navigator nav(std::move(settings));

    const std::span<const navinput> records(file.records);
    out.ier = nav.initnav(records);
    out.records = bytes_of(nav.control()) + bytes_of(nav.quality()) + bytes_of(nav.orbit());
    nav.control().dbglvl = 1;
    std::vector<navblk> blocks(ZZ_MAX_LINES);
    auto tilt = std::make_unique<tiltblk>();
    for (std::size_t first = 0; first < records.size(); first += kSegmentFrames) {
        const auto segment_records =
            records.subspan(first, std::min(kSegmentFrames, records.size() - first));
        std::fill(blocks.begin(), blocks.end(), navblk{});
        *tilt = tiltblk{};
        Segment segment;
        nav.kivnav(segment_records, blocks, *tilt, segment);
        out.segments += bytes_of(segment);
        out.segments.append(reinterpret_cast<const char*>(blocks.data()),
                            sizeof(navblk) * static_cast<std::size_t>(segment.nlines));
        out.segments += bytes_of(*tilt);
        const auto times = nav.line_times();
        out.segments.append(reinterpret_cast<const char*>(times.data()), times.size_bytes());
        // A segment of one frame has too few tags for time processing.
        out.time_failures += segment.time_ok ? 0 : 1;
        out.line_times_regular = out.line_times_regular &&
                                 times.size() == static_cast<std::size_t>(segment.nlines);
        // Lines of one frame are a line period apart; frames follow in order.
        for (std::size_t l = 1; segment.time_ok && l < times.size(); ++l) {
            const double step = times[l] - times[l - 1];
            const bool same_frame = l % ZZ_GAC_LINES_PER_FRAME != 0;
            if (same_frame ? std::fabs(step - kGacLinePeriod) > 1e-6 : !(step > 0.0)) 
                out.line_times_regular = false;
        }
        for (const char* name : {"kivnav.out", "navblk.out", "tilt.out"})
            out.debug_files += testing::read_file(dir.file(name));
    }
    out.store = testing::read_file(store);
    return out;
}

void expect_same(const Outputs& got, const Outputs& want, const std::string& what) {
    EXPECT_EQ(got.ier, want.ier) << what;
    EXPECT_TRUE(got.records == want.records) << what << ": records after set-up differ";
    EXPECT_TRUE(got.segments == want.segments) << what << ": segment outputs differ";
    EXPECT_EQ(got.messages, want.messages) << what;
    EXPECT_TRUE(got.debug_files == want.debug_files) << what << ": debug files differ";
    EXPECT_TRUE(got.store == want.store) << what << ": elements store differs";
    EXPECT_EQ(got.attitude_lines, want.attitude_lines) << what;
    EXPECT_EQ(got.time_failures, want.time_failures) << what;
}

class NavigatorThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing::TruthOrbit truth(testing::kTrueElements, testing::kEpochYear,
                                  testing::kEpochDay, testing::kEpochSec, kTruthMinutes);
        ASSERT_TRUE(truth.ok());
        // Two files of the hours after the epoch of the stored elements.
        files_ = new std::vector<Scenario>{
            {simulated_file(truth, testing::kEpochSec + 1200.0, 1200.0, 7)},
            {simulated_file(truth, testing::kEpochSec + 3600.0, 1000.0, 11)}};
    }
    static void TearDownTestSuite() {
        delete files_;
        files_ = nullptr;
    }
    static std::vector<Scenario>* files_;
};

std::vector<Scenario>* NavigatorThreads::files_ = nullptr;

TEST_F(NavigatorThreads, TwoFilesOnTwoThreadsMatchASerialRunByteForByte) {
    const std::vector<Scenario>& files = *files_;
    std::vector<Outputs> serial;
    for (const Scenario& f : files) serial.push_back(navigate_file(f));
    for (const Outputs& s : serial) {
        ASSERT_EQ(s.ier, 0);
        EXPECT_TRUE(s.line_times_regular);
        ASSERT_FALSE(s.segments.empty());
        ASSERT_FALSE(s.debug_files.empty());
    }
    // The second file ends with a segment of one frame, whose time
    // processing fails.
    EXPECT_EQ(serial[0].time_failures, 0);
    EXPECT_EQ(serial[1].time_failures, 1);
    // The fit ran: both stores were rewritten with improved elements.
    ASSERT_NE(serial[0].store, serial[1].store);

    for (int run = 0; run < kParallelRuns; ++run) {
        std::vector<Outputs> parallel(files.size());
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < files.size(); ++k)
            threads.emplace_back([&, k] { parallel[k] = navigate_file(files[k]); });
        for (std::thread& t : threads) t.join();
        for (std::size_t k = 0; k < files.size(); ++k)
            expect_same(parallel[k], serial[k],
                        "run " + std::to_string(run) + " file " + std::to_string(k));
    }
}

// Without a message handler both navigators write to standard output at
// once: every line that arrives is a whole line of one of them.
TEST_F(NavigatorThreads, MessagesOnStandardOutputStayWholeLines) {
    const std::vector<Scenario>& files = *files_;
    std::set<std::string> known;
    for (const Scenario& f : files)
        for (const std::string& line : navigate_file(f).messages) known.insert(line);

    auto quiet_run = [](const Scenario& file) {
        const TempDir dir;
        testing::copy_sample_parameters(ZZ_SOURCE_DIR "/data", dir);
        testing::write_store(dir.file("elements.dat"), testing::kDayOldElements,
                             testing::kEpochYear, testing::kEpochDay, testing::kEpochSec);
        NavigatorSettings settings;
        settings.parameters_in(dir.path()).elements_in(dir.path());
        Navigator nav(std::move(settings));
        nav.initnav(file.records);
        std::vector<navblk> blocks(ZZ_MAX_LINES);
        auto tilt = std::make_unique<tiltblk>();
        const std::span<const navinput> records(file.records);
        for (std::size_t first = 0; first < records.size(); first += kSegmentFrames) {
            Segment segment;
            nav.kivnav(records.subspan(first, std::min(kSegmentFrames, records.size() - first)),
                       blocks, *tilt, segment);
        }
    };
    ::testing::internal::CaptureStdout();
    std::thread a(quiet_run, std::cref(files[0])), b(quiet_run, std::cref(files[1]));
    a.join();
    b.join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::istringstream lines(out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(known.count(line)) << "broken line: [" << line << "]";
    EXPECT_GT(count, 20);
}

// A pass on the sensor path, navigated in segments of 60 frames so that
// the filter's covariance is carried from segment to segment, with every
// debug file; each navigator reads its own horizon-scanner calibration.
Outputs navigate_sensor_pass(const testing::SensorPass& pass) {
    Outputs out;
    const TempDir dir;
    testing::write_identity_calibration(dir.file("hs_cal.dat"));
    NavigatorSettings settings;
    settings.parameters_in(dir.path());
    settings.debug_directory = dir.path();
    settings.on_message = [&out](std::string_view line) { out.messages.emplace_back(line); };
    Navigator nav(std::move(settings));
    nav.control() = pass.ctl();
    nav.control().dbglvl = 3;
    nav.quality() = pass.qc();
    nav.orbit() = pass.orbit();
    out.ier = 0;
    constexpr std::size_t kSensorSegmentFrames = 60;
    std::vector<navblk> blocks(ZZ_MAX_LINES);
    auto tilt = std::make_unique<tiltblk>();
    const std::span<const navinput> records(pass.records());
    for (std::size_t first = 0; first < records.size(); first += kSensorSegmentFrames) {
        std::fill(blocks.begin(), blocks.end(), navblk{});
        Segment segment;
        nav.kivnav(records.subspan(first, std::min(kSensorSegmentFrames, records.size() - first)),
                   blocks, *tilt, segment);
        out.segments += bytes_of(segment);
        out.segments.append(reinterpret_cast<const char*>(blocks.data()),
                            sizeof(navblk) * static_cast<std::size_t>(segment.nlines));
        out.attitude_lines += static_cast<int>(
            std::count_if(blocks.begin(), blocks.begin() + segment.nlines,
                          [](const navblk& b) { return b.navflg[ZZ_FLAG_ATTITUDE] == 0; }));
        for (const char* name : {"kivnav.out", "navblk.out", "tilt.out", "sun_bod.out",
                                 "nad_bod.out", "fort.66", "fort.67", "fort.68"})
            out.debug_files += testing::read_file(dir.file(name));
    }
    return out;
}

TEST(NavigatorSensorThreads, SensorPassesOnTwoThreadsMatchASerialRunByteForByte) {
    testing::SensorPassShape gac;
    gac.frames = 240;
    gac.sun_noise_deg = 0.003;
    gac.horizon_noise_deg = 0.01;
    testing::SensorPassShape lac = gac;
    lac.gac = false;
    lac.frames = 360;
    lac.seed = 5;
    lac.node_lon = 10.0;
    const testing::SensorPass passes[2] = {testing::SensorPass(gac), testing::SensorPass(lac)};
    std::vector<Outputs> serial;
    for (const auto& p : passes) serial.push_back(navigate_sensor_pass(p));
    ASSERT_NE(serial[0].segments, serial[1].segments);
    for (const Outputs& o : serial) ASSERT_GT(o.attitude_lines, 0);
    for (int run = 0; run < kParallelRuns; ++run) {
        Outputs parallel[2];
        std::thread a([&] { parallel[0] = navigate_sensor_pass(passes[0]); });
        std::thread b([&] { parallel[1] = navigate_sensor_pass(passes[1]); });
        a.join();
        b.join();
        for (int k = 0; k < 2; ++k)
            expect_same(parallel[k], serial[static_cast<std::size_t>(k)],
                        "sensor run " + std::to_string(run) + " pass " + std::to_string(k));
    }
}

TEST(Navigator, OwnParameterDirectoryIsUsedAndFailuresReportThroughItsMessages) {
    const TempDir empty;
    std::vector<std::string> messages;
    NavigatorSettings settings;
    settings.parameters_in(empty.path());
    settings.on_message = [&](std::string_view line) { messages.emplace_back(line); };
    Navigator nav(std::move(settings));
    const std::vector<navinput> records(3, testing::RecordBuilder().gac().build());
    EXPECT_EQ(nav.initnav(records), -1);
    EXPECT_EQ(messages, std::vector<std::string>{" READCTL: unable to open the file navctl.dat"});

    std::vector<navblk> too_few(Navigator::scan_lines(records) - 1);
    auto tilt = std::make_unique<tiltblk>();
    Segment segment;
    EXPECT_THROW(nav.kivnav(records, too_few, *tilt, segment), std::invalid_argument);
}

}  // namespace
}  // namespace zuzivurez
