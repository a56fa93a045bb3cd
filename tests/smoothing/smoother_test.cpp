#include "smoothing/smoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zuzivurez::smoothing {
namespace {

// Smoothed values are single precision; a cubic reproduced through the
// double-precision normal equations agrees to a few float ulps of values
// of order 10.
constexpr float kTol = 2e-5f;
constexpr int32_t kUnset = 7;       // flag sentinel: "not written"
constexpr float kUntouched = -99.0f;  // value sentinel: "not written"

// A smooth test signal, one cubic per quantity.
double cubic(int q, double t) {
    return 2.0 + q + (0.3 - 0.1 * q) * t - 0.01 * t * t + 0.0004 * (q + 1) * t * t * t;
}

std::string messages_of(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

int count(const std::string& text, const std::string& line) {
    int n = 0;
    for (auto p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) ++n;
    return n;
}

class Smoother : public testing::Test {
protected:
    std::unique_ptr<State> state_storage = std::make_unique<State>();
    State& state = *state_storage;
};

// ---------------------------------------------------------------- fit3t

TEST_F(Smoother, CubicThroughSamplesIsEvaluatedAtDenseOutputTimes) {
    // Four samples one second apart, two output times per sample, three
    // quantities sharing one inverse of the normal matrix.
    constexpr int nsamp = 4, nquant = 3, nper = 2;
    std::vector<double> time(nsamp * nper);
    for (int k = 0; k < nsamp * nper; ++k) time[k] = 500.0 + 0.5 * k;
    std::vector<float> toff(nsamp, 0.0f), vec(nquant * nsamp);
    std::vector<int32_t> flag(nsamp, 0), fitflag(nsamp * nper, kUnset);
    for (int j = 0; j < nsamp; ++j)
        for (int q = 0; q < nquant; ++q) vec[q + nquant * j] = static_cast<float>(cubic(q, j));
    std::vector<float> fitvec(nquant * nsamp * nper, kUntouched);

    const std::string out = messages_of([&] {
        fit3t(state, vec.data(), nsamp, nquant, flag.data(), nper, time.data(), toff.data(),
              fitvec.data(), fitflag.data());
    });
    EXPECT_EQ(out, "");
    // Output times 0 .. 3 s are inside the sampled span; 3.5 s lies after
    // the last sample and is not extrapolated.
    for (int k = 0; k < nsamp * nper; ++k) {
        const bool inside = k < 7;
        EXPECT_EQ(fitflag[k], inside ? 0 : 1) << k;
        for (int q = 0; q < nquant; ++q) {
            if (inside)
                EXPECT_NEAR(fitvec[q + nquant * k], cubic(q, 0.5 * k), kTol) << q << " " << k;
            else
                EXPECT_EQ(fitvec[q + nquant * k], kUntouched);
        }
    }
}

struct AcceptanceCase {
    const char* what;
    std::vector<double> times;  // reference times, nper = 1
    std::vector<int32_t> flags;
    bool fitted;
};

TEST_F(Smoother, SampleAcceptanceNeedsFourSamplesMoreThanATenthApart) {
    const std::vector<AcceptanceCase> cases = {
        {"four distinct samples", {0, 1, 2, 3}, {0, 0, 0, 0}, true},
        {"crowded second sample does not count", {0, 0.05, 1, 2}, {0, 0, 0, 0}, false},
        {"exactly 0.1 s is below the float threshold", {0, 0.1, 1, 2}, {0, 0, 0, 0}, false},
        {"just over the float threshold", {0, 0.1000001, 1, 2}, {0, 0, 0, 0}, true},
        {"repeated tag", {0, 1, 1, 2}, {0, 0, 0, 0}, false},
        {"going back in time", {0, 1, 0.5, 2}, {0, 0, 0, 0}, false},
        {"skipped samples do not end the pass", {0, 0.05, 1, 0.5, 2, 3}, {0, 0, 0, 0, 0, 0}, true},
        {"flagged sample", {0, 1, 2, 3}, {0, 0, 2, 0}, false},
        {"three of many", {0, 1, 2, 3, 4, 5}, {1, 0, -1, 0, 1, 0}, false},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.times.size());
        std::vector<float> vec(n), toff(n, 0.0f), fitvec(n, kUntouched);
        for (int j = 0; j < n; ++j) vec[j] = static_cast<float>(cubic(0, c.times[j]));
        std::vector<int32_t> fitflag(n, kUnset);
        const std::string out = messages_of([&] {
            fit3t(state, vec.data(), n, 1, c.flags.data(), 1, c.times.data(), toff.data(),
                  fitvec.data(), fitflag.data());
        });
        if (c.fitted) {
            EXPECT_EQ(out, "") << c.what;
            EXPECT_EQ(fitflag[0], 0) << c.what;
            EXPECT_NEAR(fitvec[n - 1], cubic(0, c.times[n - 1]), kTol) << c.what;
        } else {
            EXPECT_EQ(out, " Insufficient samples for smoothing\n") << c.what;
            for (int k = 0; k < n; ++k) {
                EXPECT_EQ(fitflag[k], 1) << c.what;
                EXPECT_EQ(fitvec[k], kUntouched) << c.what;
            }
        }
    }
}

TEST_F(Smoother, EvaluatesFromFirstToLastAcceptedSampleInclusive) {
    // Sample 1 is flagged, so the fit starts at sample 2; its measurement
    // lies a microsecond after its output time, which is therefore outside.
    // Sample 5 is flagged but lies inside the span and is evaluated.
    constexpr int n = 7;
    std::vector<double> time = {0, 1, 2, 3, 4, 5, 6};
    std::vector<float> toff(n, 0.0f), vec(n), fitvec(n, kUntouched);
    std::vector<int32_t> flag = {1, 0, 0, 0, 1, 0, 0}, fitflag(n, kUnset);
    for (int j = 0; j < n; ++j) vec[j] = static_cast<float>(cubic(0, time[j]));

    fit3t(state, vec.data(), n, 1, flag.data(), 1, time.data(), toff.data(), fitvec.data(),
          fitflag.data());
    EXPECT_EQ(fitflag, (std::vector<int32_t>{1, 0, 0, 0, 0, 0, 0}));

    toff[1] = 1e-6f;   // first accepted sample at 1.000001 s
    toff[6] = -1e-6f;  // last accepted sample at 5.999999 s
    fit3t(state, vec.data(), n, 1, flag.data(), 1, time.data(), toff.data(), fitvec.data(),
          fitflag.data());
    EXPECT_EQ(fitflag, (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 1}));

    // An output time that is not a number lies inside no span.
    time[4] = std::nan("");
    fitvec.assign(n, kUntouched);
    fit3t(state, vec.data(), n, 1, flag.data(), 1, time.data(), toff.data(), fitvec.data(),
          fitflag.data());
    EXPECT_EQ(fitflag, (std::vector<int32_t>{1, 1, 0, 0, 1, 0, 1}));
    EXPECT_EQ(fitvec[4], kUntouched);
}

struct ConditioningCase {
    const char* what;
    std::vector<double> times;
    bool passes;
    std::vector<int32_t> flags = {};  // all usable when empty
};

TEST_F(Smoother, ConditioningTestDependsOnlyOnTheSpreadOfTheSamples) {
    // Even spreads give about 20.1 (four samples) and 13.6 (nine samples),
    // whatever the time scale; one sample far out gives about 3.07e5.
    const std::vector<ConditioningCase> cases = {
        {"four even over 0.6 s", {0, 0.2, 0.4, 0.6}, true},
        {"four even over 3000 s", {0, 1000, 2000, 3000}, true},
        {"nine even over 8 s", {0, 1, 2, 3, 4, 5, 6, 7, 8}, true},
        {"one far sample", {0, 0.2, 0.4, 100}, false},
        {"one far sample, scaled", {0, 20, 40, 10000}, false},
        // Four samples 199 s after the window's first (unusable) one: the
        // inverse's last diagonal comes out negative, and the conditioning
        // value not a number.
        {"degenerate inverse", {0, 199, 199.5, 199.875, 200.5}, false, {1, 0, 0, 0, 0}},
    };
    constexpr int nquant = 2;
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.times.size());
        std::vector<float> vec(nquant * n, 1.0f), toff(n, 0.0f), fitvec(nquant * n, kUntouched);
        std::vector<int32_t> flag = c.flags.empty() ? std::vector<int32_t>(n, 0) : c.flags;
        std::vector<int32_t> fitflag(n, kUnset);
        const std::string out = messages_of([&] {
            fit3t(state, vec.data(), n, nquant, flag.data(), 1, c.times.data(), toff.data(),
                  fitvec.data(), fitflag.data());
        });
        if (c.passes) {
            EXPECT_EQ(out, "") << c.what;
            EXPECT_NEAR(fitvec[nquant * n - 1], 1.0f, kTol) << c.what;
        } else {
            // The failure of the first quantity fails every quantity.
            EXPECT_EQ(count(out, " An error occured in the inversion process\n"), nquant) << c.what;
            EXPECT_EQ(fitflag, std::vector<int32_t>(n, 1)) << c.what;
            EXPECT_EQ(fitvec, std::vector<float>(nquant * n, kUntouched)) << c.what;
        }
    }
}

TEST_F(Smoother, EmptyWindowIsInsufficient) {
    const std::string out = messages_of([&] {
        fit3t(state, nullptr, 0, 1, nullptr, 1, nullptr, nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(out, " Insufficient samples for smoothing\n");
}

// ------------------------------------------------------------- runfit3t

struct Series {
    int nsamp, nquant, nper;
    std::vector<double> time;
    std::vector<float> toff, vec, outvec;
    std::vector<int32_t> flag, outflag;
    std::vector<float> work;

    // Samples of the test cubics at their measurement times, one second
    // apart, with nper output times per sample.
    Series(int n, int nq, int np, float toff_of_sample = 0.0f)
        : nsamp(n), nquant(nq), nper(np), time(n * np), toff(n, toff_of_sample), vec(nq * n),
          outvec(nq * n * np, kUntouched), flag(n, 0), outflag(n * np, kUnset),
          work(nq * n * np) {
        for (int k = 0; k < n * np; ++k) time[k] = 1000.0 + static_cast<double>(k) / np;
        for (int j = 0; j < n; ++j)
            for (int q = 0; q < nq; ++q)
                vec[q + nq * j] = static_cast<float>(cubic(q, j + static_cast<double>(toff[j])));
    }
    double output_time(int k) const { return static_cast<double>(k) / nper; }

    std::string run(State& state, int nfit, int nskip, int32_t& iret) {
        return messages_of([&] {
            runfit3t(state, nfit, nskip, work.data(), vec.data(), nsamp, nquant, flag.data(),
                     nper, time.data(), toff.data(), outvec.data(), outflag.data(), iret);
        });
    }
};

struct SetupCase {
    int nsamp, nfit, nskip;
    const char* message;
};

TEST_F(Smoother, RefusedSetUpWritesNothing) {
    const std::vector<SetupCase> cases = {
        {3, 9, 2, " Error in setup of runfit3t: # fit points must be > 3\n"},
        {20, 3, 1, " Error in setup of runfit3t: # fit points must be > 3\n"},
        {0, 9, 2, " Error in setup of runfit3t: # fit points must be > 3\n"},
        // A step of 0 (a parameter read as 0) would divide by zero.
        {20, 9, 0, " Error in setup of runfit3t: # points to skip must be > 0\n"},
    };
    for (const auto& c : cases) {
        Series s(c.nsamp, 1, 1);
        int32_t iret = 5;
        EXPECT_EQ(s.run(state, c.nfit, c.nskip, iret), c.message) << c.nsamp << " " << c.nfit;
        EXPECT_EQ(iret, -1);
        EXPECT_EQ(s.outflag, std::vector<int32_t>(c.nsamp, kUnset));
        EXPECT_EQ(s.outvec, std::vector<float>(c.nsamp, kUntouched));
    }
}

TEST_F(Smoother, WindowBeyondWorkingStorageIsRefused) {
    Series s(4000, 1, 5);  // one window of 4000 samples, 20000 output points
    int32_t iret = 0;
    EXPECT_EQ(s.run(state, 4000, 1, iret),
              " Error in setup of runfit3t: window exceeds the working storage\n");
    EXPECT_EQ(iret, -1);
    EXPECT_EQ(s.outflag[0], kUnset);
}

struct CoverageCase {
    const char* what;
    int nsamp, nfit, nskip, nper;
    float toff;
    std::vector<int> uncovered_samples;  // 1-based
};

TEST_F(Smoother, CubicSeriesIsReproducedAcrossWindowsAndOverlaps) {
    // A series that is one cubic throughout: every window fits it exactly,
    // so placement, blending and copying must all return the cubic.
    const std::vector<CoverageCase> cases = {
        {"regular windows and an end window", 20, 9, 2, 1, 0.0f, {}},
        {"series fits the windows exactly", 19, 9, 2, 1, 0.0f, {}},
        {"one short window", 7, 9, 2, 1, 0.0f, {}},
        {"five output times, measurements late", 20, 9, 2, 5, 0.3f, {}},
        {"three quantities", 31, 9, 3, 1, 0.0f, {}},
        {"step beyond the window leaves gaps", 19, 9, 10, 1, 0.0f, {10}},
    };
    for (const auto& c : cases) {
        const int nquant = std::string(c.what) == "three quantities" ? 3 : 1;
        Series s(c.nsamp, nquant, c.nper, c.toff);
        int32_t iret = 5;
        EXPECT_EQ(s.run(state, c.nfit, c.nskip, iret), "") << c.what;
        EXPECT_EQ(iret, 0) << c.what;
        for (int k = 0; k < c.nsamp * c.nper; ++k) {
            const int sample = k / c.nper + 1;
            const double t = s.output_time(k);
            // Output times before the first measurement (late by toff) and
            // after the last one are not covered.
            const bool outside = t < static_cast<double>(c.toff) ||
                                 t > static_cast<double>(static_cast<float>(c.nsamp - 1) + c.toff);
            bool uncovered = outside;
            for (int u : c.uncovered_samples) uncovered = uncovered || u == sample;
            EXPECT_EQ(s.outflag[k], uncovered ? 1 : 0) << c.what << " k=" << k;
            for (int q = 0; q < nquant && !uncovered; ++q)
                EXPECT_NEAR(s.outvec[q + nquant * k], cubic(q, t), 10 * kTol) << c.what << " k=" << k;
        }
    }
}

// Lagrange cubic through four points (x[i], y[i]), evaluated at t.
double through_four(const double x[4], const double y[4], double t) {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        double l = 1.0;
        for (int j = 0; j < 4; ++j)
            if (j != i) l *= (t - x[j]) / (x[i] - x[j]);
        sum += y[i] * l;
    }
    return sum;
}

TEST_F(Smoother, OverlapIsBlendedWithARisingRamp) {
    // Windows of four samples advancing by two: window 1 interpolates
    // samples 1-4, window 2 samples 3-6 (two shared samples, four shared
    // output points at two per sample).  The data are not one cubic, so
    // the two fits differ between the samples.
    Series s(6, 1, 2);
    const double y[6] = {0.0, 1.0, 0.0, 2.0, -1.0, 3.0};
    for (int j = 0; j < 6; ++j) s.vec[j] = static_cast<float>(y[j]);
    int32_t iret = 5;
    EXPECT_EQ(s.run(state, 4, 2, iret), "");
    ASSERT_EQ(iret, 0);

    const double x1[4] = {0, 1, 2, 3}, x2[4] = {2, 3, 4, 5};
    auto first = [&](double t) { return through_four(x1, y, t); };
    auto second = [&](double t) { return through_four(x2, y + 2, t); };
    // Output point k (0-based) lies at k / 2 seconds.  Window 2 starts at
    // point 4; its weight over points 4..7 is 1/4, 2/4, 3/4, 1.  Point 7
    // lies after window 1's last sample, so it takes window 2 unblended.
    EXPECT_NEAR(s.outvec[1], first(0.5), kTol);
    EXPECT_NEAR(s.outvec[5], 0.5 * second(2.5) + 0.5 * first(2.5), kTol);
    EXPECT_NEAR(s.outvec[6], y[3], kTol);
    EXPECT_NEAR(s.outvec[7], second(3.5), kTol);
    EXPECT_NEAR(s.outvec[9], second(4.5), kTol);
    EXPECT_EQ(s.outflag[11], 1);  // after the last sample
}

// The fit that one window of s (samples first .. first + n - 1, 1-based)
// gives on its own.
std::vector<float> single_window(State& state, Series& s, int first, int n) {
    std::vector<float> fitvec(n * s.nper, kUntouched);
    std::vector<int32_t> fitflag(n * s.nper);
    fit3t(state, s.vec.data() + (first - 1), n, 1, s.flag.data() + (first - 1), s.nper,
          s.time.data() + (first - 1) * s.nper, s.toff.data() + (first - 1), fitvec.data(),
          fitflag.data());
    return fitvec;
}

std::vector<float> noisy(int n) {
    std::vector<float> v(n);
    for (int j = 0; j < n; ++j) v[j] = static_cast<float>(std::sin(1.7 * j) + 0.1 * j);
    return v;
}

TEST_F(Smoother, WindowAfterASkippedOneIsCopiedWithoutBlending) {
    // nfit 9, step 2, three windows: window 2 (samples 3-11) has no usable
    // sample in its first part and is skipped; window 3 (samples 5-13) then
    // overwrites samples 8 and 9, which window 1 had produced, unblended.
    Series s(13, 1, 1);
    s.vec = noisy(13);
    for (int j = 3; j <= 7; ++j) s.flag[j - 1] = 1;
    int32_t iret = 5;
    s.run(state, 9, 2, iret);
    ASSERT_EQ(iret, 0);
    const auto window1 = single_window(state, s, 1, 9);
    const auto window3 = single_window(state, s, 5, 9);
    EXPECT_EQ(s.outvec[6], window1[6]);  // sample 7: window 3 does not evaluate it
    EXPECT_EQ(s.outvec[7], window3[3]);  // sample 8
    EXPECT_EQ(s.outvec[8], window3[4]);  // sample 9
}

TEST_F(Smoother, OverlapOfOneSampleIsBlendedOverItsOutputTimes) {
    // nsamp 9, nfit 5, step 4: windows 1-5 and 5-9 share sample 5 alone,
    // and neither fit passes through it.  With two output times per
    // sample, its two points are blended with weights 1/2 and 1 for the
    // second window.
    Series s(9, 1, 2);
    s.vec = noisy(9);
    int32_t iret = 5;
    s.run(state, 5, 4, iret);
    ASSERT_EQ(iret, 0);
    const auto first = single_window(state, s, 1, 5);
    const auto second = single_window(state, s, 5, 5);
    ASSERT_NE(first[8], second[0]);
    EXPECT_EQ(s.outvec[8], second[0] * 0.5f + first[8] * (1.0f - 0.5f));
    EXPECT_EQ(s.outvec[9], second[1]);
}

TEST_F(Smoother, EndWindowBlendsOneSampleLessThanItShares) {
    // nsamp 20, nfit 9, step 2: regular windows start at 1, 3, ..., 11; the
    // end window covers 12-20 and blends over 7 of the 8 shared samples.
    // Without the end window (nsamp 19) the first 19 points are the same.
    Series s19(19, 1, 1), s20(20, 1, 1);
    s20.vec = noisy(20);
    s19.vec.assign(s20.vec.begin(), s20.vec.end() - 1);
    int32_t iret = 5;
    s19.run(state, 9, 2, iret);
    s20.run(state, 9, 2, iret);
    const auto end_window = single_window(state, s20, 12, 9);
    const float r = 1.0f / 7.0f;
    for (int j = 1; j <= 7; ++j) {
        const int k = 11 + j - 1;  // 0-based point of sample 11 + j
        const float jf = static_cast<float>(j);
        EXPECT_EQ(s20.outvec[k], end_window[j - 1] * r * jf + s19.outvec[k] * (1.0f - r * jf)) << j;
    }
    EXPECT_EQ(s20.outvec[18], end_window[7]);  // last shared sample: copied
    EXPECT_EQ(s20.outvec[19], end_window[8]);
    for (int k = 0; k < 11; ++k) EXPECT_EQ(s20.outvec[k], s19.outvec[k]) << k;
}

TEST_F(Smoother, SeriesWithoutUsableSamplesIsAcceptedAndLeftUnsmoothed) {
    Series s(20, 1, 1);
    s.flag.assign(20, 1);
    int32_t iret = 5;
    EXPECT_EQ(s.run(state, 9, 2, iret), "");
    EXPECT_EQ(iret, 0);
    EXPECT_EQ(s.outflag, std::vector<int32_t>(20, 1));
    EXPECT_EQ(s.outvec, std::vector<float>(20, kUntouched));
}

}  // namespace
}  // namespace zuzivurez::smoothing
