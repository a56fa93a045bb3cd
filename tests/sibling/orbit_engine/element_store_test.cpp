#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <numbers>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "orbit/element_seed.h"
#include "sibling/orbit_engine/element_seeding.h"
#include "sibling/orbit_engine/element_store.h"
#include "sibling/orbit_engine/mean_elements.h"
#include "support/element_recovery.h"
#include "support/test_files.h"

namespace zuzivurez::sibling {
namespace {

namespace fs = std::filesystem;

// Elements brought forward or seeded give back their orbit through the
// mean-element conversion, the exact inverse of the propagator's start:
// rounding only, grown over 90 minutes (measured 8e-8 km, 7e-11 km/s).
// The frames of epoch days three days apart differ by some 40 m there.
constexpr double kPositionTolerance = 1e-5;  // km
constexpr double kVelocityTolerance = 1e-8;  // km/s

// The store's readers and writers keep the fit's prior and read its
// estimate in the propagator's storage; here one without a fit.
PropagatorWork& scratch() {
    static const std::unique_ptr<PropagatorWork> work = std::make_unique<PropagatorWork>();
    return *work;
}

// A temporary directory named by $ELEMENTS, holding the store under test.
class ElementsStore : public ::testing::Test {
protected:
    // An element set that tells records apart by its number.
    static ElementsRecord sample(int32_t record, int32_t year, int32_t day, double sec) {
        ElementsRecord r;
        r.record = record;
        r.year = year;
        r.day = day;
        r.sec = sec;
        const double elem[6] = {7077.5 + record, 0.00113, 98.2, 120.0 + record, 90.0, 33.3};
        std::copy(elem, elem + 6, r.elem);
        r.cdrg = 1.25;
        r.init = record % 2;
        return r;
    }

    void create_empty_store() { std::ofstream(store_, std::ios::binary); }

    void write(const std::vector<ElementsRecord>& records) {
        if (!fs::exists(store_)) create_empty_store();
        ElementsFile lun;
        ASSERT_TRUE(lun.open_for_update(store_.c_str()));
        for (const auto& r : records)
            put_elements(scratch(), lun, r.elem, r.cdrg, r.year, r.day, r.sec, r.record, r.init);
    }

    std::string bytes() const {
        std::ifstream in(store_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void set_bytes(const std::string& b) const {
        std::ofstream(store_, std::ios::binary | std::ios::trunc) << b;
    }

    struct Result {
        int32_t ier = -7;
        int32_t irec = -7;
        int32_t iyinit = -7, idinit = -7;
        double secinit = -7.0, cdrg = -7.0;
        double orbinit[6] = {-7, -7, -7, -7, -7, -7};
        std::string output;
    };
    static Result fetch(int32_t igyr, int32_t igday, double secst) {
        Result r;
        bool fit = true;
        ::testing::internal::CaptureStdout();
        get_elements(scratch(), igyr, igday, secst, secst + 3000.0, fit, r.orbinit, r.cdrg,
                     r.iyinit, r.idinit, r.secinit, r.irec, r.ier);
        r.output = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(fit);
        return r;
    }
    // A failed fetch leaves every output as it was and writes one line.
    static void expect_failure(const Result& r, int32_t ier, const std::string& words) {
        EXPECT_EQ(r.ier, ier);
        EXPECT_EQ(r.irec, -7);
        EXPECT_EQ(r.iyinit, -7);
        EXPECT_EQ(r.secinit, -7.0);
        EXPECT_EQ(r.orbinit[0], -7.0);
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_NE(r.output.find(words), std::string::npos) << r.output;
        EXPECT_EQ(r.output.rfind(" GET_ELEMENTS: ", 0), 0u) << r.output;
    }

    zuzivurez::testing::TempDir tmp_;
    fs::path dir_ = tmp_.path();
    zuzivurez::testing::ScopedEnv elements_dir_{"ELEMENTS", dir_.string()};
    std::string store_ = (dir_ / "elements.dat").string();
};

TEST_F(ElementsStore, RecordsComeBackBitForBit) {
    // Seconds beyond one day stay as given: the frame is tied to the epoch day.
    const std::vector<ElementsRecord> written = {sample(1, 2024, 45, 43200.0),
                                                 sample(2, 2024, 45, 86400.0 + 1234.5678901),
                                                 sample(4, 2023, 365, 0.1)};
    write(written);
    EXPECT_EQ(fs::file_size(store_), 4u * kElementsRecordBytes);
    ElementsReader reader;
    ASSERT_EQ(reader.open(store_.c_str()), ElementsReader::Open::ok);
    ASSERT_EQ(reader.slots(), 4);
    SlotCheck check = SlotCheck::valid;
    ElementsRecord r;
    ASSERT_TRUE(reader.read(3, check, r));
    EXPECT_EQ(check, SlotCheck::empty);  // never written: a hole inside the file
    for (const auto& w : written) {
        ASSERT_TRUE(reader.read(w.record, check, r));
        ASSERT_EQ(check, SlotCheck::valid);
        EXPECT_EQ(r.record, w.record);
        EXPECT_EQ(r.year, w.year);
        EXPECT_EQ(r.day, w.day);
        EXPECT_EQ(r.sec, w.sec);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(r.elem[k], w.elem[k]);
        EXPECT_EQ(r.cdrg, w.cdrg);
        EXPECT_EQ(r.init, w.init);
    }
}

TEST_F(ElementsStore, ByteLayoutIsLittleEndianWithMarkerAndChecksum) {
    write({sample(1, 2024, 45, 43200.0)});
    const std::string b = bytes();
    ASSERT_EQ(b.size(), 128u);
    EXPECT_EQ(b.substr(0, 4), "ZZEL");
    EXPECT_EQ(b[4], 1);     // format version
    EXPECT_EQ(static_cast<unsigned char>(b[6]), 0x80);  // record length 128
    EXPECT_EQ(b[7], 0);
    EXPECT_EQ(b[8], 1);     // record number
    EXPECT_EQ(static_cast<unsigned char>(b[16]), 2024 & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(b[17]), 2024 >> 8);
    EXPECT_EQ(b[20], 45);
    double sec = 0;
    std::memcpy(&sec, b.data() + 24, 8);  // the test machine is little-endian too
    EXPECT_EQ(sec, 43200.0);
    // The uncertainty: six single-precision reals from byte 88, then zeros
    // up to the checksum.
    ElementsRecord r = sample(1, 2024, 45, 43200.0);
    const double sigma[6] = {0.25, 1e-6, 2e-5, 3e-5, 0.5, 4e-5};
    std::copy(sigma, sigma + 6, r.sigma);
    unsigned char raw[kElementsRecordBytes];
    encode_record(r, raw);
    for (int k = 0; k < 6; ++k) {
        float v = 0.0f;
        std::memcpy(&v, raw + 88 + 4 * k, 4);
        EXPECT_EQ(v, static_cast<float>(sigma[k])) << k;
    }
    EXPECT_TRUE(std::all_of(raw + 112, raw + 124, [](unsigned char c) { return c == 0; }));
    ElementsRecord back;
    ASSERT_EQ(decode_record(raw, 1, back), SlotCheck::valid);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(back.sigma[k], static_cast<double>(static_cast<float>(sigma[k])));
}

// One record typed in from the documented layout, its checksum worked out
// apart from this code (IEEE 802.3 CRC-32 of bytes 0 to 123, here
// 0xF289B00E): the writer gives exactly these bytes and the reader takes
// them, and a checksum of the right bytes by another rule is refused.
TEST_F(ElementsStore, KnownRecordHasItsDocumentedBytesAndChecksum) {
    const std::string hex =
        "5a5a454c010080000100000001000000e80700002d000000000000000018e540"
        "0000000080a6bb40a4c2d8429083523fcdcccccccc8c58400000000000405e40"
        "00000000008056406666666666a64040000000000000f43f0000803ebd378635"
        "acc5a73782a8fb370000003facc527380000000000000000000000000eb089f2";
    unsigned char typed[kElementsRecordBytes];
    for (int k = 0; k < kElementsRecordBytes; ++k)
        typed[k] = static_cast<unsigned char>(std::stoi(hex.substr(2 * k, 2), nullptr, 16));
    ElementsRecord r = sample(1, 2024, 45, 43200.0);
    const double sigma[6] = {0.25, 1e-6, 2e-5, 3e-5, 0.5, 4e-5};
    std::copy(sigma, sigma + 6, r.sigma);
    unsigned char raw[kElementsRecordBytes];
    encode_record(r, raw);
    for (int k = 0; k < kElementsRecordBytes; ++k) EXPECT_EQ(raw[k], typed[k]) << "byte " << k;
    ElementsRecord back;
    EXPECT_EQ(decode_record(typed, 1, back), SlotCheck::valid);
    EXPECT_EQ(back.elem[3], 121.0);
    // The same bytes with the checksum without its final inversion.
    for (int k = 124; k < kElementsRecordBytes; ++k)
        typed[k] = static_cast<unsigned char>(~typed[k]);
    EXPECT_EQ(decode_record(typed, 1, back), SlotCheck::bad_checksum);
}

TEST_F(ElementsStore, RecordsCarryTheFitsUncertaintyAlongTheOrbitAndGiveItToTheNextFit) {
    // A fit's covariance: 2 m in a, with the argument of latitude (0.0001
    // degree, about 12 m) correlated with it.
    const double elem[6] = {7077.5, 0.00113, 98.2, 120.0, 90.0, 33.3};
    FitEstimate& fit = scratch().estimate;
    std::copy(elem, elem + 6, fit.elements);
    fit.year = 2024;
    fit.day = 10;
    fit.sec = 3600.0;
    const double variance[6] = {4e-6, 1e-14, 1e-12, 1e-12, 1e-6, 1e-8};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) fit.covariance[i][j] = i == j ? variance[i] : 0.0;
    fit.covariance[0][5] = fit.covariance[5][0] = -1e-7;
    fit.covariance_valid = true;
    create_empty_store();
    {
        ElementsFile lun;
        ASSERT_TRUE(lun.open_for_update(store_.c_str()));
        put_elements(scratch(), lun, elem, 1.0, 2024, 10, 3600.0 + 86400.0, 1, 0);
    }
    fit.covariance_valid = false;
    SlotCheck check = SlotCheck::empty;
    ElementsRecord r;
    {
        ElementsReader reader;
        ASSERT_EQ(reader.open(store_.c_str()), ElementsReader::Open::ok);
        ASSERT_TRUE(reader.read(1, check, r));
    }
    // A day on, the error of a has moved u by 1.5 n / a per km a second.
    const double k = -1.5 * std::sqrt(kElementConstants.gm / std::pow(elem[0], 3)) / elem[0] *
                     (180.0 / std::numbers::pi) * 86400.0;
    const double u = variance[5] + 2.0 * k * -1e-7 + k * k * variance[0];
    // Stored in single precision.
    for (int e = 0; e < 5; ++e)
        EXPECT_EQ(r.sigma[e], static_cast<double>(static_cast<float>(std::sqrt(variance[e])))) << e;
    EXPECT_NEAR(r.sigma[5], std::sqrt(u), 1e-7 * std::sqrt(u));

    // The next fit starts from the record and how well it is known; a
    // record without an uncertainty is taken as a seed of a kilometre and a
    // metre per second.
    Result got = fetch(2024, 11, 7200.0);
    ASSERT_EQ(got.ier, 0) << got.output;
    const ElementsPrior& prior = scratch().prior;
    ASSERT_TRUE(prior.given);
    EXPECT_EQ(prior.age, 3600.0);
    for (int e = 0; e < 6; ++e) {
        EXPECT_EQ(prior.elements[e], elem[e]);
        EXPECT_EQ(prior.variance[e], r.sigma[e] * r.sigma[e]) << e;
    }
    write({sample(1, 2024, 10, 500.0)});
    got = fetch(2024, 11, 7200.0);
    ASSERT_EQ(got.ier, 0) << got.output;
    EXPECT_GT(std::sqrt(prior.variance[0]), 0.5);  // km
    EXPECT_LT(std::sqrt(prior.variance[0]), 5.0);
    const double along_km = std::sqrt(prior.variance[5]) * std::numbers::pi / 180.0 * elem[0];
    EXPECT_GT(along_km, 0.5);
    EXPECT_LT(along_km, 5.0);
}

TEST_F(ElementsStore, LatestEpochAtLeastOneMinuteBeforeTheData) {
    // Epochs of records 1 .. 7; slot 3 stays empty.
    write({sample(1, 2023, 365, 80000.0),
           sample(2, 2024, 1, 1000.0),
           sample(4, 2024, 1, 86400.0 + 500.0),  // day 2 00:08:20 in day 1's frame
           sample(5, 2024, 2, 400.0),
           sample(6, 2024, 2, 400.0),            // same epoch as 5, written later
           sample(7, 2024, 2, 7200.0)});
    struct Case {
        int32_t igyr, igday;
        double secst;
        int32_t irec;
    };
    const std::vector<Case> cases = {
        {2024, 1, 600.0, 1},             // across the year boundary
        {2024, 1, 1060.0, 2},            // exactly one minute: accepted
        {2024, 1, 1059.999, 1},          // just under one minute: the earlier one
        {2024, 2, 470.0, 6},             // 4 too young; 5 and 6 share an epoch: the later
        {2024, 2, 559.0, 6},
        {2024, 2, 560.0, 4},             // seconds beyond a day compared by day number
        {2024, 2, 600.0, 4},
        {2024, 1, 86400.0 + 520.0, 6},   // the data's seconds may run past its day
        {2024, 2, 7259.0, 4},
        {2024, 2, 7260.0, 7},
        {2024, 40, 0.0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.igday << " " << c.secst);
        const Result r = fetch(c.igyr, c.igday, c.secst);
        ASSERT_EQ(r.ier, 0) << r.output;
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.irec, c.irec);
        const ElementsRecord want = sample(c.irec, 0, 0, 0.0);
        EXPECT_EQ(r.orbinit[0], want.elem[0]);
        EXPECT_EQ(r.orbinit[3], want.elem[3]);
        EXPECT_EQ(r.cdrg, want.cdrg);
    }
    const Result first = fetch(2024, 2, 7260.0);
    EXPECT_EQ(first.iyinit, 2024);
    EXPECT_EQ(first.idinit, 2);
    EXPECT_EQ(first.secinit, 7200.0);
}

TEST_F(ElementsStore, NoElementsEarlyEnough) {
    write({sample(1, 2024, 10, 500.0)});
    expect_failure(fetch(2024, 10, 559.0), kNoElementsBefore, "at least one minute");
    // Nothing but empty slots is no better.
    set_bytes(std::string(3 * kElementsRecordBytes, '\0'));
    expect_failure(fetch(2024, 10, 9000.0), kNoElementsBefore, "no elements");
}

TEST_F(ElementsStore, DamagedStoresAreRefusedWithOneMessage) {
    write({sample(1, 2024, 10, 500.0), sample(2, 2024, 10, 6500.0)});
    const std::string good = bytes();
    std::string swapped = good.substr(128) + good.substr(0, 128);
    // A record with a sound checksum and an epoch or uncertainty no store
    // can hold.
    auto with = [&](int32_t year, int32_t day, double sigma) {
        ElementsRecord r = sample(2, 2024, 10, 6500.0);
        r.year = year;
        r.day = day;
        r.sigma[2] = sigma;
        unsigned char b[kElementsRecordBytes];
        encode_record(r, b);
        return good.substr(0, 128) + std::string(reinterpret_cast<const char*>(b), sizeof b);
    };
    auto with_epoch = [&](int32_t year, int32_t day) { return with(year, day, 0.0); };
    struct Case {
        const char* name;
        std::string content;
        int32_t ier;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"truncated", good.substr(0, 200), kStoreDamaged, "truncated"},
        {"grown", good + "x", kStoreDamaged, "truncated"},
        {"foreign", std::string(256, 'A'), kStoreDamaged, "not an elements record"},
        {"swapped", swapped, kStoreDamaged, "another record number"},
        {"epoch day 2147483647", with_epoch(2024, 2147483647), kStoreDamaged, "impossible epoch"},
        {"epoch day 0", with_epoch(2024, 0), kStoreDamaged, "impossible epoch"},
        {"epoch day 367", with_epoch(2024, 367), kStoreDamaged, "impossible epoch"},
        {"epoch year -2147483648", with_epoch(-2147483647 - 1, 10), kStoreDamaged,
         "impossible epoch"},
        {"epoch year 2100", with_epoch(2100, 10), kStoreDamaged, "impossible epoch"},
        {"negative uncertainty", with(2024, 10, -1e-3), kStoreDamaged, "uncertainty"},
        {"infinite uncertainty", with(2024, 10, HUGE_VAL), kStoreDamaged, "uncertainty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_bytes(c.content);
        expect_failure(fetch(2024, 11, 0.0), c.ier, c.words);
    }
    fs::remove(store_);
    expect_failure(fetch(2024, 11, 0.0), kStoreUnreadable, store_);
    fs::create_directory(store_);
    expect_failure(fetch(2024, 11, 0.0), kStoreUnreadable, "cannot open");
}

TEST_F(ElementsStore, EverySingleBitFlipIsCaught) {
    write({sample(1, 2024, 10, 500.0)});
    const std::string good = bytes();
    for (int byte = 0; byte < kElementsRecordBytes; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string b = good;
            b[byte] = static_cast<char>(b[byte] ^ (1 << bit));
            ElementsRecord r;
            const SlotCheck check =
                decode_record(reinterpret_cast<const unsigned char*>(b.data()), 1, r);
            EXPECT_TRUE(check == SlotCheck::foreign || check == SlotCheck::bad_checksum)
                << "byte " << byte << " bit " << bit;
        }
    }
    std::string b = good;
    b[40] = static_cast<char>(b[40] ^ 0x10);
    set_bytes(b);
    expect_failure(fetch(2024, 11, 0.0), kStoreDamaged, "checksum");
}

TEST_F(ElementsStore, UnusableWritesLeaveTheStoreAsItWas) {
    write({sample(1, 2024, 10, 500.0)});
    const std::string before = bytes();
    const ElementsRecord r = sample(2, 2024, 10, 600.0);
    double nan_elem[6];
    std::copy(r.elem, r.elem + 6, nan_elem);
    nan_elem[2] = std::nan("");
    ElementsFile lun;
    ASSERT_TRUE(lun.open_for_update(store_.c_str()));
    ::testing::internal::CaptureStdout();
    put_elements(scratch(), lun, r.elem, r.cdrg, r.year, r.day, r.sec, 0, 0);
    put_elements(scratch(), lun, nan_elem, r.cdrg, r.year, r.day, r.sec, 2, 0);
    put_elements(scratch(), lun, r.elem, r.cdrg, r.year, r.day,
                 std::numeric_limits<double>::infinity(), 2, 0);
    put_elements(scratch(), lun, r.elem, r.cdrg, r.year, r.day, r.sec, 2, 5);
    put_elements(scratch(), lun, r.elem, r.cdrg, r.year, 2147483647, r.sec, 2, 0);
    put_elements(scratch(), lun, r.elem, r.cdrg, 1949, r.day, r.sec, 2, 0);
    lun.close();
    put_elements(scratch(), lun, r.elem, r.cdrg, r.year, r.day, r.sec, 2, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;
    EXPECT_EQ(out.rfind(" PUT_ELEMENTS: ", 0), 0u) << out;
    EXPECT_EQ(bytes(), before);
    EXPECT_FALSE(lun.open_for_update((dir_ / "missing.dat").c_str()));
}

TEST_F(ElementsStore, WriteCutShortByAFullDiskIsUndone) {
    write({sample(1, 2024, 10, 500.0)});
    const std::string before = bytes();
    // The child may grow the file by only 64 bytes: the write of record 2
    // stops half way, as it would on a full disk.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{before.size() + 64, before.size() + 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ElementsFile lun;
        if (!lun.open_for_update(store_.c_str())) ::_exit(2);
        const ElementsRecord r = sample(2, 2024, 10, 600.0);
        put_elements(scratch(), lun, r.elem, r.cdrg, r.year, r.day, r.sec, 2, 0);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(fetch(2024, 11, 0.0).ier, 0);
}

TEST_F(ElementsStore, WriterWaitsForTheLockOfAnother) {
    write({sample(1, 2024, 10, 500.0)});
    ElementsFile first;
    ASSERT_TRUE(first.open_for_update(store_.c_str()));
    std::atomic<bool> first_closed{false};
    std::atomic<bool> second_saw_closed{false};
    std::thread second([&] {
        ElementsFile lun;
        if (lun.open_for_update(store_.c_str())) second_saw_closed = first_closed.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it reach the lock
    first_closed = true;
    first.close();
    second.join();
    EXPECT_TRUE(second_saw_closed);
}

TEST_F(ElementsStore, ConcurrentRunsLeaveOneRunsCompleteRecords) {
    // Two processes each rewrite records 1 .. 20 many times, one run per
    // lock; each run must find its own records unchanged before it
    // closes, and the store must end with twenty valid records of one run.
    constexpr int kRecords = 20;
    constexpr int kRuns = 40;
    write({sample(1, 2024, 10, 0.0)});
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            for (int run = 0; run < kRuns; ++run) {
                ElementsFile lun;
                if (!lun.open_for_update(store_.c_str())) ::_exit(2);
                for (int rec = 1; rec <= kRecords; ++rec) {
                    ElementsRecord r = sample(rec, 2024, 10, 60.0 * rec);
                    r.cdrg = 100.0 * (w + 1) + run;  // writer and run
                    put_elements(scratch(), lun, r.elem, r.cdrg, r.year, r.day, r.sec, rec, 0);
                }
                // While the lock is held nobody else writes: read the run back.
                for (int rec = 1; rec <= kRecords; ++rec) {
                    unsigned char buf[kElementsRecordBytes];
                    ElementsRecord r;
                    if (::pread(lun.fd(), buf, sizeof buf, (rec - 1) * kElementsRecordBytes) !=
                            kElementsRecordBytes ||
                        decode_record(buf, rec, r) != SlotCheck::valid ||
                        r.cdrg != 100.0 * (w + 1) + run)
                        ::_exit(3);
                }
            }
            ::_exit(0);
        }
    }
    for (pid_t c : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(c, &status, 0), c);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ElementsReader reader;
    ASSERT_EQ(reader.open(store_.c_str()), ElementsReader::Open::ok);
    ASSERT_EQ(reader.slots(), kRecords);
    double run_mark = -1.0;
    for (int rec = 1; rec <= kRecords; ++rec) {
        SlotCheck check = SlotCheck::empty;
        ElementsRecord r;
        ASSERT_TRUE(reader.read(rec, check, r));
        ASSERT_EQ(check, SlotCheck::valid);
        if (rec == 1) run_mark = r.cdrg;
        EXPECT_EQ(r.cdrg, run_mark) << "record " << rec;
        EXPECT_EQ(r.sec, 60.0 * rec);
    }
}

// A two-line element set of a sun-synchronous orbit at about 700 km.
const std::string kLine1 =
    "1 99999U 24001A   24045.50000000  .00000100  00000-0  12345-4 0   993";
const std::string kLine2 =
    "2 99999  98.2000 123.4567 0001234  90.1234 270.5678 14.57123456123451";

TEST_F(ElementsStore, SeedFromTwoLineElements) {
    std::string error;
    ASSERT_TRUE(orbit::seed_from_tle(kLine1 + "\r", kLine2 + "  ", store_.c_str(), error)) << error;
    const Result r = fetch(2024, 45, 43260.0);
    ASSERT_EQ(r.ier, 0) << r.output;
    EXPECT_EQ(r.irec, 1);
    EXPECT_EQ(r.iyinit, 2024);
    EXPECT_EQ(r.idinit, 45);
    EXPECT_EQ(r.secinit, 43200.0);
    // Our mean elements of the element set's state at its epoch lie close
    // to its own (which belong to another theory): the WGS-72 recovery of
    // 14.57123456 rev/day gives 7077.697 km.
    EXPECT_NEAR(r.orbinit[0], 7077.697183720, 5.0);
    EXPECT_NEAR(r.orbinit[1], 0.0001234, 0.002);
    EXPECT_NEAR(r.orbinit[2], 98.2, 0.05);
    EXPECT_NEAR(r.orbinit[3], 123.4567, 0.05);
    EXPECT_EQ(r.cdrg, kSeedDragCoefficient);
    ElementsReader reader;
    ASSERT_EQ(reader.open(store_.c_str()), ElementsReader::Open::ok);
    SlotCheck check = SlotCheck::empty;
    ElementsRecord rec;
    ASSERT_TRUE(reader.read(1, check, rec));
    EXPECT_EQ(rec.init, 0);
    EXPECT_EQ(reader.slots(), 1);
}

// Replaces columns first .. (from 1) of a line by text.
std::string patched(std::string line, std::size_t first, const std::string& text) {
    return line.replace(first - 1, text.size(), text);
}

// The line with its checksum digit (column 69) made right.
std::string fixed(std::string line) {
    int sum = 0;
    for (std::size_t k = 0; k < 68; ++k) {
        if (std::isdigit(static_cast<unsigned char>(line[k]))) sum += line[k] - '0';
        if (line[k] == '-') ++sum;
    }
    line[68] = static_cast<char>('0' + sum % 10);
    return line;
}

// Perigee radius (km) of the mean orbit of an element set, by the
// recovered axis in the WGS-72 earth model of the two-line elements.
long double recovered_perigee_km(long double n_rev_day, long double e, long double incl_deg) {
    return testing::recovered_axis_km(testing::kWgs72Earth, n_rev_day, e, incl_deg) * (1.0L - e);
}

// A polar orbit whose perigee lies 50 m above or below the surface by the
// recovered axis.  Over the poles J2 shortens the axis (by 3 km against
// the unperturbed one at 15 rev/day): the unperturbed perigee is then well
// above the surface, and only the recovered one decides.  At 2.8 rev/day
// the perigee at the surface needs an eccentricity near 0.7, where the
// J2 term is (1 - e^2)^-3/2, some 2.7 times, that of a circular orbit.
TEST(TwoLineElements, PerigeeOfTheRecoveredAxisDecidesAtTheSurface) {
    const long double incl = 90.0L, re = 6378.135L;
    for (const auto& [n, motion_field] :
         {std::pair{15.0L, "15.00000000"}, std::pair{2.8L, " 2.80000000"}})
        for (const long double height : {0.05L, -0.05L}) {
            // Eccentricity for that perigee, by fixed-point iteration on the
            // weak dependence of the axis on it, then rounded to the field.
            long double e = 0.0L;
            for (int it = 0; it < 20; ++it) {
                const long double a = recovered_perigee_km(n, e, incl) / (1.0L - e);
                e = 1.0L - (re + height) / a;
            }
            const long digits = std::lround(static_cast<double>(e * 1e7L));
            const long double perigee = recovered_perigee_km(n, digits * 1e-7L, incl);
            // The field's last digit is a metre of perigee at 21000 km.
            ASSERT_NEAR(static_cast<double>(perigee - re), static_cast<double>(height), 2e-3);
            char field[8];
            std::snprintf(field, sizeof field, "%07ld", digits);
            const std::string line2 = fixed(
                patched(patched(patched(kLine2, 9, " 90.0000"), 27, field), 53, motion_field));
            int32_t year = 0, day = 0;
            double sec = 0.0;
            std::string error;
            const bool accepted = check_element_set(kLine1, line2, year, day, sec, error);
            SCOPED_TRACE(line2);
            if (n < 3.0L) {
                ASSERT_GT(e, 0.65L);
            }
            if (height > 0.0L) {
                EXPECT_TRUE(accepted) << error;
            } else {
                EXPECT_FALSE(accepted);
                EXPECT_NE(error.find("below the earth's surface"), std::string::npos) << error;
            }
        }
}

TEST_F(ElementsStore, BadTwoLineElementsAreRefusedAndTheStoreKept) {
    write({sample(1, 2024, 10, 500.0)});
    const std::string before = bytes();
    // A wrong checksum digit is what an edited field looks like; cases that
    // test a field fix the checksum of the edited line.
    struct Case {
        std::string line1, line2;
        const char* words;
    };
    const std::vector<Case> cases = {
        {kLine1.substr(0, 68), kLine2, "shorter than 69"},
        {kLine1, kLine1, "line 2 does not begin"},
        {fixed(patched(kLine1, 1, "2")), kLine2, "line 1 does not begin"},
        {kLine1, patched(kLine2, 69, "2"), "checksum"},
        {kLine1, fixed(patched(kLine2, 3, "99998")), "different satellites"},
        {fixed(patched(kLine1, 19, "2x")), kLine2, "epoch"},
        {fixed(patched(kLine1, 21, "000.50000000")), kLine2, "outside the year"},
        {fixed(patched(kLine1, 21, "367.00000000")), kLine2, "outside the year"},
        {kLine1, fixed(patched(kLine2, 9, "        ")), "inclination"},
        {kLine1, fixed(patched(kLine2, 9, " 98.2a00")), "inclination"},
        {kLine1, fixed(patched(kLine2, 9, "190.0000")), "inclination"},
        {kLine1, fixed(patched(kLine2, 27, ".001234")), "eccentricity"},
        {kLine1, fixed(patched(kLine2, 35, "-90.1234")), "argument of perigee"},
        {kLine1, fixed(patched(kLine2, 53, " 0.00000000")), "mean motion"},
        {kLine1, fixed(patched(kLine2, 53, "17.50000000")), "below the earth"},
        {kLine1, fixed(patched(kLine2, 27, "9999999")), "below the earth"},
        {kLine1, fixed(patched(kLine2, 27, "9000000")), "below the earth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        std::string error;
        EXPECT_FALSE(orbit::seed_from_tle(c.line1, c.line2, store_.c_str(), error));
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
        EXPECT_EQ(bytes(), before);
    }
    // Day 366 of a leap year is inside the year.
    std::string error;
    EXPECT_TRUE(orbit::seed_from_tle(fixed(patched(kLine1, 21, "366.50000000")), kLine2,
                                     store_.c_str(), error))
        << error;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "no temporary file is left beside the store";
}

TEST_F(ElementsStore, BadStatesAreRefused) {
    const double good[6] = {7077.0, 0.0, 0.0, 0.0, 1.0, 7.5};
    struct Case {
        int32_t year, day;
        double sec;
        double state[6];
        const char* words;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {1900, 10, 0.0, {7077, 0, 0, 0, 1, 7.5}, "year"},
        {2023, 0, 0.0, {7077, 0, 0, 0, 1, 7.5}, "day"},
        {2023, 366, 0.0, {7077, 0, 0, 0, 1, 7.5}, "day"},
        {2023, 10, 86400.0, {7077, 0, 0, 0, 1, 7.5}, "seconds"},
        {2023, 10, -1.0, {7077, 0, 0, 0, 1, 7.5}, "seconds"},
        {2023, 10, 0.0, {7077, nan, 0, 0, 1, 7.5}, "finite"},
        {2023, 10, 0.0, {7.077, 0, 0, 0, 0.001, 0.0075}, "inside the earth"},  // metres mistaken
        {2023, 10, 0.0, {7077, 0, 0, 0, 1, 75.0}, "bound orbit"},
        {2023, 10, 0.0, {7077, 0, 0, 7.5, 0, 0}, "bound orbit"},  // radial fall
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        std::string error;
        EXPECT_FALSE(seed_from_state(c.year, c.day, c.sec, c.state, true, kSeedAccuracy,
                                     store_.c_str(), error));
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(store_));
    }
    std::string error;
    EXPECT_TRUE(seed_from_state(2024, 366, 0.0, good, false, kSeedAccuracy, store_.c_str(), error))
        << error;
}


// Propagation through the real propagator: a polar orbit at about 700 km.
class ElementsForward : public ElementsStore {
protected:
    // Earth-fixed state of the elements' orbit at t (seconds from 00:00 of
    // their epoch day), t on their one-minute grid.
    void earth_fixed_at(const double elem[6], int32_t year, int32_t day, double sec, double t,
                        double out[6]) {
        const int32_t nstp = static_cast<int32_t>(std::lround((t - sec) / 60.0)) + 1;
        int32_t ier = 0;
        asaps(*work_, 21, 21, 0, elem, year, day, sec, nstp, 1.0, tsap_, asap_, ier);
        ASSERT_EQ(ier, 0);
        ASSERT_EQ(tsap_[nstp - 1], t);
        inertial_to_earth_fixed(year, day, t, asap_[nstp - 1], out);
    }
    static double distance(const double* a, const double* b) {
        return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    }

    std::unique_ptr<PropagatorWork> work_ = std::make_unique<PropagatorWork>();
    double tsap_[kMaxSteps];
    double asap_[kMaxSteps][6];
    const double orbit_[6] = {7077.7, 0.0011, 98.2, 120.0, 90.0, 33.3};
};

TEST_F(ElementsForward, ElementsBroughtForwardContinueTheOrbit) {
    // Three days and a bit across the year's end: 2023 day 364 to 2024 day 2.
    double orb[6];
    std::copy(orbit_, orbit_ + 6, orb);
    double cdrg = 1.0, secinit = 50000.0;
    int32_t iyinit = 2023, idinit = 364, irec = 17;
    const double secst = 3000.0;
    ::testing::internal::CaptureStdout();
    add_elements(*work_, orb, cdrg, iyinit, idinit, secinit, 2024, 2, secst, 86400.0,
                 irec);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(irec, 17);
    EXPECT_EQ(cdrg, 1.0);
    EXPECT_EQ(iyinit, 2024);
    EXPECT_EQ(idinit, 2);
    EXPECT_EQ(secinit, secst - 160.0);  // the old grid's last step 2 to 3 minutes before
    // The new elements reproduce the old orbit at their epoch and 90
    // minutes on (the span the table needs beyond its first vector).
    const double old_t = 3 * 86400.0 + secinit;
    for (double ahead : {0.0, 5400.0}) {
        SCOPED_TRACE(ahead);
        double truth[6], moved[6];
        earth_fixed_at(orbit_, 2023, 364, 50000.0, old_t + ahead, truth);
        earth_fixed_at(orb, iyinit, idinit, secinit, secinit + ahead, moved);
        EXPECT_LT(distance(truth, moved), kPositionTolerance);
        EXPECT_LT(distance(truth + 3, moved + 3), kVelocityTolerance);
    }
}

TEST_F(ElementsForward, FailedOrNeedlessPropagationLeavesTheElements) {
    struct Case {
        const char* name;
        double a;
        int32_t age_days;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"young", 7077.7, 1, ""},  // exactly one day: nothing to do
        {"beyond the propagator's reach", 7077.7, 12, " ASAPS:"},
        {"inside the earth", 6000.0, 2, " ASAPS:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double orb[6];
        std::copy(orbit_, orbit_ + 6, orb);
        orb[0] = c.a;
        double cdrg = 1.0, secinit = 1000.0;
        int32_t iyinit = 2024, idinit = 100, irec = 3;
        ::testing::internal::CaptureStdout();
        add_elements(*work_, orb, cdrg, iyinit, idinit, secinit, 2024,
                     100 + c.age_days, 1000.0, 86400.0, irec);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.substr(0, std::strlen(c.message)), c.message) << out;
        EXPECT_EQ(orb[0], c.a);
        EXPECT_EQ(orb[5], orbit_[5]);
        EXPECT_EQ(iyinit, 2024);
        EXPECT_EQ(idinit, 100);
        EXPECT_EQ(secinit, 1000.0);
        EXPECT_EQ(irec, 3);
    }
}

TEST_F(ElementsForward, SeededStateComesBackFromTheStoredElements) {
    // A state of the orbit one day after its epoch, 2024 day 61 10:00.
    double state_ef[6];
    earth_fixed_at(orbit_, 2024, 60, 36000.0, 86400.0 + 36000.0, state_ef);
    double state_in[6];
    earth_fixed_to_inertial(2024, 61, 36000.0, state_ef, state_in);
    for (bool earth_fixed : {true, false}) {
        SCOPED_TRACE(earth_fixed);
        std::string error;
        ASSERT_TRUE(seed_from_state(2024, 61, 36000.0, earth_fixed ? state_ef : state_in,
                                    earth_fixed, kSeedAccuracy, store_.c_str(), error))
            << error;
        const Result r = fetch(2024, 61, 36060.0);
        ASSERT_EQ(r.ier, 0) << r.output;
        EXPECT_EQ(r.secinit, 36000.0);
        double back[6];
        earth_fixed_at(r.orbinit, r.iyinit, r.idinit, r.secinit, r.secinit, back);
        EXPECT_LT(distance(back, state_ef), kPositionTolerance);
        EXPECT_LT(distance(back + 3, state_ef + 3), kVelocityTolerance);
    }
}

TEST_F(ElementsForward, SeededElementLinesKeepTheirPeriod) {
    // The nodal period of the orbit from the seeded elements matches the
    // element set's 14.57123456 revolutions per day to within what the
    // node's and perigee's drift allow (0.06 % measured).
    std::string error;
    ASSERT_TRUE(orbit::seed_from_tle(kLine1, kLine2, store_.c_str(), error)) << error;
    const Result r = fetch(2024, 45, 43260.0);
    ASSERT_EQ(r.ier, 0);
    constexpr int32_t kSteps = 24 * 60;
    int32_t ier = 0;
    asaps(*work_, 21, 21, 0, r.orbinit, r.iyinit, r.idinit, r.secinit, kSteps, r.cdrg, tsap_, asap_,
          ier);
    ASSERT_EQ(ier, 0);
    std::vector<double> crossings;
    for (int k = 1; k < kSteps; ++k) {
        if (asap_[k - 1][2] < 0.0 && asap_[k][2] >= 0.0)
            crossings.push_back(tsap_[k - 1] + 60.0 * asap_[k - 1][2] /
                                                    (asap_[k - 1][2] - asap_[k][2]));
    }
    ASSERT_GE(crossings.size(), 13u);
    const double period =
        (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    EXPECT_NEAR(period / (86400.0 / 14.57123456), 1.0, 1e-3) << period;
}

}  // namespace
}  // namespace zuzivurez::sibling
