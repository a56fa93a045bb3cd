#include "orbit/orbcomp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "orbit/read_gps.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/orbit_engine/element_store.h"
#include "sibling/orbit_engine/gravity_field.h"
#include "sibling/text_io/files.h"
#include "sibling/text_io/fortran_io.h"
#include "sibling/orbit_engine/mean_elements.h"
#include "sibling/text_io/namelist.h"
#include "sibling/orbit_engine/propagator.h"
#include "sibling/text_io/settings.h"

namespace zuzivurez::orbit {

namespace {

constexpr int kPathLength = 80;  // blank-padded file names before expansion

// Elements up to a day old are used as they are.
constexpr double kTdifmax = sibling::kSecondsPerDay;
// Gravitational parameter (km^3/s^2) and J2 handed to vec2mean: those of
// the stored mean elements (J2 the single-precision 1.08263e-3).
constexpr double kGe = sibling::kElementConstants.gm;
constexpr double kAj2 = sibling::kElementConstants.j2;

constexpr double kGacFitSpan = 5940.0;   // a longer GAC file is always fitted, s
constexpr double kMaxUpdateFactor = 500.0;  // largest correction per iteration, in tolerances
constexpr int kMaxIterations = 10;
// Written when LI or MI asks for more of the geopotential than is shipped.
constexpr const char* kFieldLimitedFormat =
    "(' ORBCOMP:  LI, MI above the shipped gravity field; degree and order',i3,' used')";
constexpr double kPropagationMargin = 90.0;  // minutes propagated beyond the last scan line
constexpr int32_t kNodeRewriteSteps = 90;    // a node this many steps before the end is fitted data

constexpr std::string_view kAsterisks = "**************************************************";

struct Elements {
    double orbinit[6];
    double cdrg;
    int32_t iyinit, idinit;
    double secinit;
    int32_t irec;
};

// The expanded name of "$VARIABLE/file", as a C string.
void expand_path(std::string_view name, char (&path)[sibling::kLongestFileName + 1]) {
    sibling::expand_file_name(name, path, sibling::file_name_length(kPathLength));
}

void advise_outdated_elements(int32_t ndmax) {
    char contact[64 + sibling::kMaxOperatorUrl];
    const std::string_view url = sibling::operator_url();
    std::snprintf(contact, sizeof contact, "     PLEASE CONTACT KORVENT (%.*s)",
                  static_cast<int>(url.size()), url.data());
    fio::message(" ");
    fio::message_list({kAsterisks});
    fio::message(" ");
    fio::message_list({" ELEMENTS MORE THAN", ndmax, " DAYS PRIOR TO DATA"});
    fio::message(" ");
    fio::message("         FOR DATA PRIOR TO DECEMBER 24, 2004");
    fio::message("     PLEASE DOWNLOAD THE LATEST ELEMENTS.DAT FILE");
    fio::message("         FROM THE VELMOR/TARNEL ONDIRA PROJECT");
    fio::message(" ");
    fio::message("             FOR ALL SUBSEQUENT DATA");
    fio::message(contact);
    fio::message(" ");
    fio::message_list({kAsterisks});
    fio::message(" ");
}

// Propagates orbupd over nstp one-minute steps into tsap and asap.
bool propagate(State& st, sibling::PropagatorWork& work, const Elements& el, const double orbupd[6],
               int32_t nstp, int32_t& ier) {
    const OrbCtl& nl = st.orbctl;
    int32_t status = 0;
    sibling::asaps(work, nl.li, nl.mi, nl.iplt, orbupd, el.iyinit, el.idinit, el.secinit, nstp,
                   el.cdrg, st.tsap, st.asap, status);
    if (status != 0) ier = status;
    return status == 0;
}

// Limits one iteration's correction: a large correction of the semi-major
// axis or mean anomaly is applied alone, the others are clipped to their
// largest step, and the eccentricity never becomes negative.
void limit_correction(const double maxupd[6], const double orbupd[6], double updorb[6]) {
    if (std::fabs(updorb[0]) > maxupd[0] || std::fabs(updorb[5]) > maxupd[5]) {
        for (int i = 1; i <= 4; ++i) updorb[i] = 0.0;
    } else {
        for (int i = 1; i <= 4; ++i)
            if (std::fabs(updorb[i]) > maxupd[i]) updorb[i] = std::copysign(maxupd[i], updorb[i]);
    }
    if (orbupd[1] + updorb[1] < 0.0) updorb[1] = -orbupd[1];
}

enum class FitResult { converged, exhausted, failed };

// Iterated least-squares correction of orbupd to the GPS fixes; the last
// propagation (of the final orbupd) is left in tsap and asap, the fixes
// the last iteration kept and the iterations made in st.report.
FitResult fit_elements(State& st, sibling::PropagatorWork& work, const Elements& el, int32_t nstp,
                       double orbupd[6], int32_t& ier) {
    const OrbCtl& nl = st.orbctl;
    const GpsFixes& fx = st.fixes;
    OrbitReport& report = st.report;
    double maxupd[6];
    for (int i = 0; i < 6; ++i) maxupd[i] = kMaxUpdateFactor * nl.updtol[i];

    for (int niter = 1;; ++niter) {
        report.iterations = niter;
        double updorb[6];
        sibling::asap_rot_int(work, nstp, el.iyinit, el.idinit, st.tsap, st.asap,
                              fx.ngps, fx.year, fx.day, fx.gpsec, st.vecs);
        sibling::pderiv(work, fx.ngps, fx.year, fx.day, fx.gpsec, st.vecs, orbupd,
                        el.iyinit, el.idinit, el.secinit, st.driv);
        const int used = sibling::fitgps(work, fx.ngps, fx.gpsvec, fx.nsig, st.vecs, st.driv,
                                         nl.s0, updorb);
        report.used = used;
        std::copy(work.used, work.used + fx.ngps, report.fix_used);
        // A correction that no fix supports is no fit: nothing may be stored.
        if (used == 0) {
            fio::message(" ORBCOMP:  no GPS fix could be used in the fit");
            ier = 1;
            return FitResult::failed;
        }
        limit_correction(maxupd, orbupd, updorb);

        // The mean anomaly moves with the argument of latitude held fixed.
        for (int i = 0; i < 5; ++i) orbupd[i] += updorb[i];
        orbupd[5] += updorb[5] - updorb[4];

        bool converged = true;
        for (int i = 0; i < 6; ++i) converged = converged && std::fabs(updorb[i]) <= nl.updtol[i];
        fio::message_list(
            {updorb[0], updorb[1], updorb[2], updorb[3], updorb[4], updorb[5]});

        if (!propagate(st, work, el, orbupd, nstp, ier)) return FitResult::failed;
        if (niter == kMaxIterations) {
            fio::message(" ORBCOMP:  MAX ITERATIONS PERFORMED");
            ier = 1;
            return FitResult::exhausted;
        }
        if (converged) return FitResult::converged;
    }
}

// Mean elements of every ascending node crossing into the store: the
// crossings before the first scan line as propagated elements, the last
// of them (or the fitted epoch elements) as supported by the fit, and the
// later ones as propagated, those well inside the fitted span also as
// supported.
void store_elements(const State& st, const sibling::PropagatorWork& work, const Elements& el,
                    const double orbupd[6], int32_t nstr, int32_t nstp, int32_t& ier) {
    char path[sibling::kLongestFileName + 1];
    expand_path("$ELEMENTS/elements.dat", path);
    sibling::ElementsFile lun;
    if (!lun.open_for_update(path)) {
        fio::message_list({"PUT_ELEMENTS:  Error opening elements file"});
        return;
    }

    // Step i counts from 1; a crossing is inertial z going from below to
    // above the equator.
    auto ascending_node = [&](int32_t i) {
        return st.asap[i - 1][2] > 0.0 && st.asap[i - 2][2] < 0.0;
    };
    // Elements of a crossing whose state does not convert are not stored.
    double orbend[6];
    auto mean_elements = [&](int32_t i) {
        double converted[6];
        int32_t status = 0;
        sibling::vec2mean(st.asap[i - 1], kGe, kAj2, orbupd, converted, status);
        if (status != 0) {
            ier = status;
            return false;
        }
        std::memcpy(orbend, converted, sizeof orbend);
        return true;
    };
    auto put = [&](const double* elem, double time, int32_t record, int32_t init) {
        sibling::put_elements(work, lun, elem, el.cdrg, el.iyinit, el.idinit, time, record, init);
    };

    int32_t ir = el.irec;
    int32_t ilast = 0;
    for (int32_t i = 2; i <= nstr; ++i) {
        if (!ascending_node(i) || !mean_elements(i)) continue;
        ++ir;
        put(orbend, st.tsap[i - 1], ir, 1);
        ilast = i;
    }
    if (ilast > 0)
        put(orbend, st.tsap[ilast - 1], ir, 0);
    else
        put(orbupd, el.secinit, el.irec, 0);
    for (int32_t i = nstr + 1; i <= nstp; ++i) {
        if (!ascending_node(i) || !mean_elements(i)) continue;
        ++ir;
        put(orbend, st.tsap[i - 1], ir, 1);
        if (nstp - i > kNodeRewriteSteps) put(orbend, st.tsap[i - 1], ir, 0);
    }
    lun.close();
}

}  // namespace

std::array<fio::NamelistMember, 10> orbctl_members(OrbCtl& nl) {
    return {{{"updtol", nl.updtol, 6},
             {"s0", nl.s0, 6},
             {"gps_scal_p", &nl.gps_scal_p},
             {"fit", &nl.fit},
             {"nmin", &nl.nmin},
             {"iplt", &nl.iplt},
             {"pmaglm", nl.pmaglm, 2},
             {"li", &nl.li},
             {"mi", &nl.mi},
             {"ndmax", &nl.ndmax}}};
}

void orbcomp(State& st, sibling::PropagatorWork& work, const navinput* records, int32_t nlines,
             const navqc& qc, orbdata& orb, int32_t& ier) {
    OrbCtl& nl = st.orbctl;
    GpsFixes& fx = st.fixes;
    OrbitReport& report = st.report;
    report.source = OrbitSource::none;
    report.used = 0;
    report.iterations = 0;
    std::fill(report.fix_used, report.fix_used + kMaxFixes, false);

    char path[sibling::kLongestFileName + 1];
    expand_path("$ORBCTL/orbctl.nl", path);
    const auto members = orbctl_members(nl);
    if (!fio::read_namelist(path, "orbctl", members)) {
        ier = 1;
        return;
    }
    fio::write_namelist(stdout, "orbctl", members);
    std::fflush(stdout);
    // The propagator stops at the shipped field; say so rather than let
    // the echo above stand for what is used.
    if (nl.li > sibling::kFieldDegree || nl.mi > sibling::kFieldDegree)
        fio::message_format(kFieldLimitedFormat, {sibling::kFieldDegree});

    if (nlines < 1) {
        fio::message_list({"ORBCOMP:  no records to determine the orbit from"});
        ier = 1;
        return;
    }
    read_gps(records, nlines, qc, nl.gps_scal_p, nl.pmaglm, fx);

    // A GAC file longer than the fit span is always fitted; one with too
    // few fixes never is.
    if (records[0].dtype == ZZ_DTYPE_GAC && fx.secend - fx.secst > kGacFitSpan) nl.fit = false;
    if (fx.ngps < nl.nmin) nl.fit = true;

    Elements el{};
    int32_t status = 0;
    sibling::get_elements(work, fx.year, fx.day, fx.secst, fx.secend, nl.fit, el.orbinit, el.cdrg,
                          el.iyinit, el.idinit, el.secinit, el.irec, status);
    if (status != 0) {
        ier = status;
        return;
    }

    // Elements older than a day are brought forward and trusted less;
    // those older than ndmax days are refused.
    const double tdif =
        sibling::seconds_between(el.iyinit, el.idinit, el.secinit, fx.year, fx.day, fx.secst);
    if (tdif > kTdifmax) {
        if (tdif > nl.ndmax * kTdifmax) {
            ier = 1;
            orb.norb = 0;
            advise_outdated_elements(nl.ndmax);
            return;
        }
        sibling::add_elements(work, el.orbinit, el.cdrg, el.iyinit, el.idinit, el.secinit, fx.year,
                              fx.day, fx.secst, kTdifmax, el.irec);
        const double age = tdif / kTdifmax;
        for (double& weight : nl.s0) weight /= age * age;
    }

    bool write = !nl.fit && fx.ngps >= nl.nmin;
    double orbupd[6];
    std::memcpy(orbupd, el.orbinit, sizeof orbupd);

    // One-minute steps from the epoch to kPropagationMargin minutes past
    // the last scan line; the table starts at step nstr, one to two
    // minutes before the first scan line.
    // The epoch may have been brought forward above, so the minutes from
    // its day to the data's day are counted afresh.
    const double day_minutes =
        sibling::seconds_between(el.iyinit, el.idinit, 0.0, fx.year, fx.day, 0.0) / 60.0;
    const int32_t nstp =
        static_cast<int32_t>((fx.secend - el.secinit) / 60.0 + day_minutes + kPropagationMargin);
    const int32_t nstr = static_cast<int32_t>((fx.secst - el.secinit) / 60.0 + day_minutes);
    if (nstr < 1) {
        fio::message_list(
            {"ORBCOMP:  elements epoch is less than a minute before the first scan line"});
        ier = 1;
        return;
    }
    if (nstp > sibling::kMaxSteps) {
        fio::message_list({"ORBCOMP:  orbit span exceeds", sibling::kMaxSteps, "minutes"});
        ier = 1;
        return;
    }
    if (!propagate(st, work, el, orbupd, nstp, ier)) return;

    report.source = OrbitSource::stored;
    if (write) {
        const FitResult fit = fit_elements(st, work, el, nstp, orbupd, ier);
        if (fit == FitResult::failed) {
            report.source = OrbitSource::none;
            return;
        }
        write = fit == FitResult::converged;
        report.source = write ? OrbitSource::fitted : OrbitSource::failed_fit;
    }

    sibling::asap_rots(el.iyinit, el.idinit, st.tsap, st.asap, nstp, st.vecs);
    orb.iyorb = el.iyinit;
    orb.idorb = el.idinit;
    orb.norb = nstp - nstr + 1;
    for (int32_t k = 0; k < orb.norb; ++k) {
        const int32_t step = nstr - 1 + k;
        orb.orbtim[k] = st.tsap[step];
        for (int c = 0; c < 3; ++c) {
            orb.orbpos[k][c] = st.vecs[step][c];
            orb.orbvel[k][c] = st.vecs[step][c + 3];
        }
    }

    if (write) store_elements(st, work, el, orbupd, nstr, nstp, ier);
}

}  // namespace zuzivurez::orbit
