#include "tilt/tiltcomp.h"

#include "sibling/text_io/fortran_io.h"
#include "smoothing/flags.h"
#include "smoothing/smoother.h"

namespace zuzivurez::tilt {

namespace {

// Smoothing windows of the tilt series: 9 lines advancing by 2.
constexpr int32_t kFitPoints = 9;
constexpr int32_t kFitStep = 2;
// Plausible rates of a tilt change in its own direction, degrees per
// second: the mechanism may lag back by 1 deg/s and run ahead by 10.
constexpr float kMinRate = -1.0f;
constexpr float kMaxRate = 10.0f;
// The instrument cannot tilt beyond this, degrees.
constexpr float kTiltLimit = 20.0f;
// Line "0": no static line to take a tilt from.
constexpr int32_t kNoLine = 0;

// The line arrays of one call, addressed by 1-based line number.
class Lines {
public:
    Lines(int32_t nlines, const double* time, float* tiltpr, int32_t* tiltfl)
        : n(nlines), time_(time), tiltpr_(tiltpr), tiltfl_(tiltfl) {}

    const int32_t n;
    double time(int32_t line) const { return time_[line - 1]; }
    float& tilt(int32_t line) { return tiltpr_[line - 1]; }
    int32_t& flag(int32_t line) { return tiltfl_[line - 1]; }
    float* tilt_from(int32_t line) { return tiltpr_ + (line - 1); }
    int32_t* flags_from(int32_t line) { return tiltfl_ + (line - 1); }
    const double* time_from(int32_t line) const { return time_ + (line - 1); }

    int32_t next_static(int32_t from) const { return smoothing::fndflg(tiltfl_, n, from); }

    // Lines first .. last take tilt and flag of line a.
    void fill_from(int32_t first, int32_t last, int32_t a) {
        for (int32_t line = first; line <= last; ++line) {
            tilt(line) = tilt(a);
            flag(line) = flag(a);
        }
    }

private:
    const double* time_;
    float* tiltpr_;
    int32_t* tiltfl_;
};

// Smooths the usable lines s .. e; the result stays in work.tout and
// work.tfl.  The flags are cleared first, so that a span the smoother
// refuses leaves nothing of an earlier span or call behind.
int32_t smooth_span(State& work, smoothing::State& smoother, Lines& lines, int32_t s,
                    int32_t e) {
    const int32_t ntilt = e - s + 1;
    for (int32_t m = 0; m < ntilt; ++m) work.tfl[m] = kTiltUnusable;
    int32_t iret = 0;
    smoothing::runfit3t(smoother, kFitPoints, kFitStep, work.tlcl, lines.tilt_from(s), ntilt, 1,
                        lines.flags_from(s), 1, lines.time_from(s), work.tdif, work.tout,
                        work.tfl, iret);
    return iret;
}

// Lines first .. last take the smoothed result of the span that starts at
// line s.  A line the smoother did not cover is unusable; it carries the
// tilt of the neighbouring static line `anchor` (0 without one).
void copy_smoothed(const State& work, Lines& lines, int32_t s, int32_t first, int32_t last,
                   int32_t anchor) {
    for (int32_t line = first; line <= last; ++line) {
        const int32_t m = line - s;
        if (work.tfl[m] == 0) {
            lines.tilt(line) = work.tout[m];
            lines.flag(line) = kTiltMoving;
        } else {
            lines.tilt(line) = anchor == kNoLine ? 0.0f : lines.tilt(anchor);
            lines.flag(line) = kTiltUnusable;
        }
    }
}

// Accepts the moving samples between static lines a and b whose rate from
// the previously examined sample is plausible for a change in direction
// d.  A bad rate condemns the earlier sample of the pair unless it was
// accepted; an unaccepted last sample is condemned too, and so is line a
// when the change offers no sample with a time of its own.
void rate_test(Lines& lines, int32_t a, int32_t b, float d) {
    int32_t jp = a;
    bool gottwo = false;
    bool any = false;
    for (int32_t j = a + 1; j < b; ++j) {
        if (lines.flag(j) != kTiltMoving) continue;
        if (lines.time(j) == lines.time(jp)) {
            lines.flag(j) = kTiltUnusable;
            continue;
        }
        const float rise = d * (lines.tilt(j) - lines.tilt(jp));
        const float rate = static_cast<float>(static_cast<double>(rise) / (lines.time(j) - lines.time(jp)));
        if (rate >= kMinRate && rate <= kMaxRate) {
            lines.flag(j) = kTiltStatic;
            gottwo = true;
        } else {
            if (!gottwo) lines.flag(jp) = kTiltUnusable;
            gottwo = false;
        }
        jp = j;
        any = true;
    }
    if (any && !gottwo) lines.flag(jp) = kTiltUnusable;
    if (!any) lines.flag(a) = kTiltUnusable;
}

void apply_limits(Lines& lines) {
    for (int32_t line = 1; line <= lines.n; ++line) {
        if (lines.tilt(line) > kTiltLimit) {
            lines.tilt(line) = kTiltLimit;
            lines.flag(line) = kTiltUnusable;
        } else if (lines.tilt(line) < -kTiltLimit) {
            lines.tilt(line) = -kTiltLimit;
            lines.flag(line) = kTiltUnusable;
        }
    }
}

// Fewer than two static lines: smooth the whole segment as it comes.
void smooth_everything(State& work, smoothing::State& smoother, Lines& lines) {
    fio::message_list({"Insufficient static tilt data samples"});
    fio::message(" Smoothing attempted");
    for (int32_t line = 1; line <= lines.n; ++line)
        if (lines.flag(line) == kTiltMoving) lines.flag(line) = kTiltStatic;
    smooth_span(work, smoother, lines, 1, lines.n);
    copy_smoothed(work, lines, 1, 1, lines.n, kNoLine);
    apply_limits(lines);
}

}  // namespace

void tiltcomp(State& work, smoothing::State& smoother, int32_t nlines,
              const telemetry::Tlm& tlm, const double* /*timref*/, const double* time,
              int32_t gaclac, const navqc& /*qc*/, float* tiltpr, int32_t* tiltfl) {
    Lines lines(nlines, time, tiltpr, tiltfl);
    const int32_t nper = gaclac == 1 ? 5 : 1;

    for (int32_t line = 1; line <= nlines; ++line) {
        lines.tilt(line) = 0.0f;
        lines.flag(line) = kTiltUnusable;
    }
    for (int32_t i = 1; i <= tlm.ntim; ++i) {
        for (int32_t k = 1; k <= nper; ++k) {
            const int32_t line = (i - 1) * nper + k;
            if (line > nlines) break;
            lines.flag(line) = tlm.tilt.flag[i - 1][k - 1];
            lines.tilt(line) = tlm.tilt.angle[i - 1][k - 1];
        }
    }

    // The next four static lines, oldest first; -1 = none.
    int32_t in[4];
    int32_t i1 = 1;
    for (int32_t& found : in) {
        found = lines.next_static(i1);
        if (found != -1) i1 = found + 1;
    }
    if (in[0] == -1 || in[1] == -1) {
        smooth_everything(work, smoother, lines);
        return;
    }
    if (in[2] == -1) in[2] = in[1];

    // Leading span: lines before the third static line, moving samples
    // made usable so that they shape the fit.
    int32_t n1 = 0;
    for (int32_t j = 1; j < in[2]; ++j) {
        if (lines.flag(j) != kTiltMoving) continue;
        lines.flag(j) = kTiltStatic;
        if (j < in[0]) ++n1;
    }
    int32_t iret = smooth_span(work, smoother, lines, 1, in[2]);
    if (in[0] > 1) {
        if (n1 >= 1 && iret == 0)
            copy_smoothed(work, lines, 1, 1, in[0] - 1, in[0]);
        else
            lines.fill_from(1, in[0] - 1, in[0]);
    }
    if (in[1] > in[0] + 1) {
        if (lines.tilt(in[0]) == lines.tilt(in[1]))
            lines.fill_from(in[0] + 1, in[1] - 1, in[0]);
        else
            copy_smoothed(work, lines, 1, in[0] + 1, in[1] - 1, in[0]);
    }

    // Inner gaps, one pair of neighbouring static lines at a time.
    while (in[3] != -1) {
        const int32_t a = in[1];
        const int32_t b = in[2];
        if (lines.tilt(a) == lines.tilt(b)) {
            lines.fill_from(a + 1, b - 1, a);
        } else {
            const float d = lines.tilt(b) > lines.tilt(a) ? 1.0f : -1.0f;
            rate_test(lines, a, b, d);
            smooth_span(work, smoother, lines, a, b);
            copy_smoothed(work, lines, a, a + 1, b - 1, a);
        }
        in[0] = in[1];
        in[1] = in[2];
        in[2] = in[3];
        in[3] = lines.next_static(in[2] + 1);
    }

    // Trailing span: from the third-last static line to the end.
    n1 = 0;
    for (int32_t j = in[1]; j <= nlines; ++j) {
        if (lines.flag(j) != kTiltMoving) continue;
        lines.flag(j) = kTiltStatic;
        if (j >= in[2]) ++n1;
    }
    iret = smooth_span(work, smoother, lines, in[0], nlines);
    if (in[2] > in[1] + 1) {
        if (lines.tilt(in[1]) == lines.tilt(in[2]))
            lines.fill_from(in[1] + 1, in[2] - 1, in[1]);
        else
            copy_smoothed(work, lines, in[0], in[1] + 1, in[2] - 1, in[1]);
    }
    if (in[2] < nlines) {
        if (n1 >= 1 && iret == 0)
            copy_smoothed(work, lines, in[0], in[2] + 1, nlines, in[2]);
        else
            lines.fill_from(in[2] + 1, nlines, in[2]);
    }

    apply_limits(lines);
}

}  // namespace zuzivurez::tilt
