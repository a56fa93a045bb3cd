/*
 * Turns a two-line element set, or the same values in an Elements, into position (km) and velocity
 * (km/s) at a time in minutes from the set's epoch, by the SGP4 model with its deep-space
 * extension. A successful init has to come first: it reduces the elements to coefficients through
 * initl, and for long periods also through dscom and then dsinit. propagate evaluates those
 * coefficients, calling dspace and dpper for deep-space orbits. It also writes members: the
 * resonance integrator in ds_ and several inclination factors change from call to call, so one
 * object must not be propagated by two threads at once.
 */
#include "orbit/sgp4.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string_view>

#include "sibling/earth_time/daynum.h"
#include "sibling/numeric/angles.h"
#include "sibling/orbit_engine/wgs72.h"

namespace zuzivurez::orbit {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
using sibling::kRadiansPerDegree;
constexpr double kX2o3 = 2.0 / 3.0;

// WGS-72, as the element sets are fitted.
constexpr double kMu = sibling::kWgs72Gm;
constexpr double kRadius = sibling::kWgs72Radius;
constexpr double kJ2 = sibling::kWgs72J2;
constexpr double kJ3 = -0.00000253881;
constexpr double kJ4 = -0.00000165597;
constexpr double kJ3oJ2 = kJ3 / kJ2;
// Computed at run time, since std::sqrt is not constexpr here. Code that runs during another
// file's static initialisation may therefore find it still zero.
const double kXke =
    60.0 / std::sqrt(kRadius * kRadius * kRadius / kMu);  // sqrt(mu), earth radii^1.5/min

// Days from 4713 BC to 1949 December 31 00:00 UT, the model's time origin.
constexpr double kJulian1950 = 2433281.5;
// Orbits with a period of 225 minutes or more take the deep-space terms.
constexpr double kDeepSpacePeriod = 225.0;
// The drag's atmosphere, heights in km: the density function's parameter s
// and reference height q0.  A perigee below kLowPerigee lowers s to the
// perigee less kDragS, one below kVeryLowPerigee to kDragSFloor; perigees
// below kSimpleDragPerigee take the simplified drag terms.
constexpr double kDragS = 78.0;
constexpr double kDragQ0 = 120.0;
// The limits join without a step: at 156 km the lowered s is 156 - 78 = 78, the normal value, and
// at 98 km it is 98 - 78 = 20, the floor. Changing one of these constants alone would make the
// drag jump at a limit.
constexpr double kLowPerigee = 156.0;
constexpr double kVeryLowPerigee = 98.0;
constexpr double kDragSFloor = 20.0;
constexpr double kSimpleDragPerigee = 220.0;
// Near-singular guard of the long-period coefficient at 180 degrees inclination.
constexpr double kTemp4 = 1.5e-12;

// Greenwich mean sidereal angle (radians) of the UT1 Julian date.
double gstime(double jdut1) {
    // Julian centuries from the 2000 January 1 12:00 epoch, negative for earlier dates.
    const double tut1 = (jdut1 - 2451545.0) / 36525.0;
    double temp = -6.2e-6 * tut1 * tut1 * tut1 + 0.093104 * tut1 * tut1 +
                  (876600.0 * 3600.0 + 8640184.812866) * tut1 + 67310.54841;  // seconds
    // A day of 86400 seconds is a full turn of 360 degrees, so 240 seconds make one degree. fmod
    // keeps the sign of its argument, hence the wrap of negative results below, which puts the
    // angle in 0 to 2 pi.
    temp = std::fmod(temp * kRadiansPerDegree / 240.0, kTwoPi);
    if (temp < 0.0) temp += kTwoPi;
    return temp;
}

// Fixed-column fields of the element lines (columns from 1).
std::string_view cols(const std::string& line, std::size_t first, std::size_t last) {
    // A line that ends before the last column gives an empty field, which read_real would take as
    // zero. init checks the line lengths beforehand, so its fields, the furthest ending at column
    // 63, are complete. The view points into line and must not outlive it.
    if (line.size() < last) return {};
    return std::string_view(line).substr(first - 1, last - first + 1);
}

// Reads a number after dropping blanks wherever they stand, so "1 23" reads as 123 and a field of
// blanks as 0. strtod has to consume the whole text, which turns away trailing letters, and the
// result has to be finite. The decimal point is that of the current C locale, which must be a full
// stop.
bool read_real(std::string_view field, double& v) {
    std::string text;
    for (char ch : field)
        if (ch != ' ') text += ch;
    if (text.empty()) {
        v = 0.0;
        return true;
    }
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(v);
}

// A field with an implied leading decimal point and a power of ten, e.g.
// " 28098-4" = 0.28098e-4.
bool read_exponent_field(std::string_view field, double& v) {
    // Six characters of signed mantissa, then two of signed exponent. For " 28098-4" the mantissa
    // text becomes "028098", is read as 0.28098, and the exponent is -4, which gives 2.8098e-5. A
    // field of eight blanks gives 0.
    if (field.size() != 8) return false;
    double mantissa = 0.0, exponent = 0.0;
    std::string m(field.substr(0, 6));
    for (char& ch : m)
        if (ch == ' ') ch = '0';
    // The sign is taken out before its column is overwritten with a zero. The digits then follow
    // "0." without a sign in between, which strtod could not read.
    const char sign = m[0] == '-' ? '-' : '+';
    m[0] = '0';
    if (!read_real("0." + m.substr(1), mantissa)) return false;
    if (!read_real(field.substr(6, 2), exponent)) return false;
    v = (sign == '-' ? -mantissa : mantissa) * std::pow(10.0, exponent);
    return true;
}

}  // namespace

// Parses the two lines into an Elements and hands over to the other init, which does the numerical
// work. The object is reset first, so a refused text leaves it empty and not holding the previous
// orbit.
bool Sgp4::init(const std::string& line1, const std::string& line2, std::string& error, Mode mode) {
    *this = Sgp4{};
    // The fields read below end at column 63 at the latest, so 68 characters are enough and a line
    // without its last column, the checksum, is accepted. The checksum is not compared.
    if (line1.size() < 68 || line2.size() < 68 || line1[0] != '1' || line2[0] != '2') {
        error = "the element set needs a line 1 and a line 2 of 69 columns";
        return false;
    }
    double year2 = 0, ecc = 0;
    Elements el;
    if (!read_real(cols(line1, 19, 20), year2) || !read_real(cols(line1, 21, 32), el.epoch_day) ||
        !read_exponent_field(cols(line1, 54, 61), el.bstar) ||
        !read_real(cols(line2, 9, 16), el.inclination_deg) ||
        !read_real(cols(line2, 18, 25), el.node_deg) || !read_real(cols(line2, 27, 33), ecc) ||
        !read_real(cols(line2, 35, 42), el.perigee_deg) ||
        !read_real(cols(line2, 44, 51), el.mean_anomaly_deg) ||
        !read_real(cols(line2, 53, 63), el.mean_motion_rev_day)) {
        error = "a field of the element set is not a number";
        return false;
    }
    // Two-digit years: 57 .. 99 are 1957 .. 1999.
    const int yy = static_cast<int>(year2);
    // The years 00 to 56 become 2000 to 2056: 04 gives 2004, 56 gives 2056 and 57 gives 1957.
    el.epoch_year = yy < 57 ? 2000 + yy : 1900 + yy;
    // The field holds the seven digits after the decimal point.
    el.eccentricity = ecc * 1.0e-7;
    return init(el, error, mode);
}

// Builds the coefficients propagate needs. The order matters: the elements go to radians and
// radians per minute, initl derives the mean motion and geometry, the drag and secular rates use
// those, and the deep-space setup uses the rates. A last trial at the epoch decides the result.
bool Sgp4::init(const Elements& el, std::string& error, Mode mode) {
    *this = Sgp4{};
    mode_ = mode;
    const double day = el.epoch_day;
    // Written as negated comparisons so that a NaN is refused too. Day 366 with a fraction is the
    // last day of a leap year, hence the limit of 367.
    if (!(el.mean_motion_rev_day > 0.0) || !(day >= 1.0 && day < 367.0)) {
        error = "the element set's mean motion or epoch day is out of range";
        return false;
    }
    epoch_year_ = el.epoch_year;
    epoch_day_ = day;
    // Julian date of 00:00 of January 1 of the epoch year, plus the day.
    const double jan0 = 367.0 * epoch_year_ - std::floor(7.0 * epoch_year_ / 4.0) +
                        std::floor(275.0 / 9.0) + 1721013.5;  // day 0 = December 31 of y
    // For 2004, day 1.5: 735468 - 3507 + 30 + 1721013.5 = 2453004.5, and adding 1 gives 2453005.5,
    // midnight of January 1. The fraction 0.5 is kept apart because a double holding a whole
    // Julian date resolves only some tens of microseconds.
    jd_epoch_ = jan0 + std::floor(day);
    jd_epoch_fraction_ = day - std::floor(day);

    bstar_ = el.bstar;
    ecco_ = el.eccentricity;
    inclo_ = el.inclination_deg * kRadiansPerDegree;
    nodeo_ = el.node_deg * kRadiansPerDegree;
    argpo_ = el.perigee_deg * kRadiansPerDegree;
    mo_ = el.mean_anomaly_deg * kRadiansPerDegree;
    // Revolutions per day to radians per minute: 14.4 revolutions per day, a period of 100
    // minutes, gives about 0.0628.
    no_kozai_ = el.mean_motion_rev_day / (sibling::kMinutesPerDay / kTwoPi);

    // The large day numbers are subtracted before the fraction is added, which keeps the
    // fraction's digits.
    const double epoch = (jd_epoch_ - kJulian1950) + jd_epoch_fraction_;
    initl(epoch);

    // The drag heights become distances from the earth's centre in earth radii, the unit of ao_
    // and rp_. rp_ is set by initl, so this part cannot move above that call.
    const double ss = kDragS / kRadius + 1.0;
    const double qzms2t = std::pow((kDragQ0 - kDragS) / kRadius, 4);
    simple_ = rp_ < kSimpleDragPerigee / kRadius + 1.0;
    double sfour = ss, qzms24 = qzms2t;
    const double perige = (rp_ - 1.0) * kRadius;
    // With a perigee of 120 km, s becomes 120 - 78 = 42 km and the density scale is rebuilt from
    // 120 - 42 = 78 km. With 90 km the difference would be 12, so the floor of 20 is used. sfour
    // stays in km until the last line of the block.
    if (perige < kLowPerigee) {
        sfour = perige - kDragS;
        if (perige < kVeryLowPerigee) sfour = kDragSFloor;
        qzms24 = std::pow((kDragQ0 - sfour) / kRadius, 4);
        sfour = sfour / kRadius + 1.0;
    }
    const double pinvsq = 1.0 / posq_;
    const double tsi = 1.0 / (ao_ - sfour);
    eta_ = ao_ * ecco_ * tsi;
    const double etasq = eta_ * eta_;
    const double eeta = ecco_ * eta_;
    const double psisq = std::fabs(1.0 - etasq);
    const double coef = qzms24 * std::pow(tsi, 4);
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double cc2 = coef1 * no_unkozai_ *
                       (ao_ * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                        0.375 * kJ2 * tsi / psisq * con41_ * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    cc1_ = bstar_ * cc2;
    double cc3 = 0.0;
    // The term divides by the eccentricity, so for nearly circular orbits it is left at zero.
    // xmcof_ below has the same limit because eeta vanishes with the eccentricity as well.
    if (ecco_ > 1.0e-4) cc3 = -2.0 * coef * tsi * kJ3oJ2 * no_unkozai_ * sinio_ / ecco_;
    x1mth2_ = 1.0 - cosio2_;
    cc4_ = 2.0 * no_unkozai_ * coef1 * ao_ * omeosq_ *
           (eta_ * (2.0 + 0.5 * etasq) + ecco_ * (0.5 + 2.0 * etasq) -
            kJ2 * tsi / (ao_ * psisq) *
                (-3.0 * con41_ * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                 0.75 * x1mth2_ * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * argpo_)));
    cc5_ = 2.0 * coef1 * ao_ * omeosq_ * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
    const double cosio4 = cosio2_ * cosio2_;
    const double temp1 = 1.5 * kJ2 * pinvsq * no_unkozai_;
    const double temp2 = 0.5 * temp1 * kJ2 * pinvsq;
    const double temp3 = -0.46875 * kJ4 * pinvsq * pinvsq * no_unkozai_;
    // Secular rates of mean anomaly, perigee and node in radians per minute, from the J2, J2
    // squared and J4 terms. propagate multiplies them by time, and dsinit takes them into the
    // resonance rate, so they must be set before the deep-space part.
    mdot_ = no_unkozai_ + 0.5 * temp1 * rteosq_ * con41_ +
            0.0625 * temp2 * rteosq_ * (13.0 - 78.0 * cosio2_ + 137.0 * cosio4);
    argpdot_ = -0.5 * temp1 * con42_ + 0.0625 * temp2 * (7.0 - 114.0 * cosio2_ + 395.0 * cosio4) +
               temp3 * (3.0 - 36.0 * cosio2_ + 49.0 * cosio4);
    const double xhdot1 = -temp1 * cosio_;
    nodedot_ =
        xhdot1 +
        (0.5 * temp2 * (4.0 - 19.0 * cosio2_) + 2.0 * temp3 * (3.0 - 7.0 * cosio2_)) * cosio_;
    omgcof_ = bstar_ * cc3 * std::cos(argpo_);
    xmcof_ = 0.0;
    if (ecco_ > 1.0e-4) xmcof_ = -kX2o3 * coef * bstar_ / eeta;
    nodecf_ = 3.5 * omeosq_ * xhdot1 * cc1_;
    t2cof_ = 1.5 * cc1_;
    // 1 + cos(inclination) goes to zero at 180 degrees, and the small constant then stands in as
    // divisor. propagate repeats this guard with the perturbed inclination.
    const double denom = std::fabs(cosio_ + 1.0) > kTemp4 ? 1.0 + cosio_ : kTemp4;
    xlcof_ = -0.25 * kJ3oJ2 * sinio_ * (3.0 + 5.0 * cosio_) / denom;
    aycof_ = -0.5 * kJ3oJ2 * sinio_;
    // Epoch values of two drag terms. propagate subtracts them, so that those corrections start
    // from zero at the epoch.
    delmo_ = std::pow(1.0 + eta_ * std::cos(mo_), 3);
    sinmao_ = std::sin(mo_);
    x7thm1_ = 7.0 * cosio2_ - 1.0;

    // The period in minutes is 2 pi over the mean motion. A twelve-hour orbit has 720 and goes
    // this way, a 100-minute orbit does not.
    if (kTwoPi / no_unkozai_ >= kDeepSpacePeriod) {
        deep_ = true;
        // Deep-space orbits use the short drag form whatever their perigee, so the higher drag
        // coefficients below are skipped and propagate does not read them.
        simple_ = true;
        const double tc = 0.0;
        // dscom must run first, as dsinit reads the solar and lunar terms it leaves in ds_. The
        // local copies of the elements are discarded afterwards; what counts is the rates and
        // resonance state dsinit stores in ds_.
        dscom(epoch, tc);
        double em = ds_.em, argpm = 0.0, inclm = inclo_, mm = 0.0, nm = ds_.nm, nodem = 0.0;
        dsinit(tc, em, argpm, inclm, mm, nm, nodem);
    }
    // Coefficients of the second to fifth powers of time in the drag. They keep their reset values
    // when simple_ is set.
    if (!simple_) {
        const double cc1sq = cc1_ * cc1_;
        d2_ = 4.0 * ao_ * tsi * cc1sq;
        const double temp = d2_ * tsi * cc1_ / 3.0;
        d3_ = (17.0 * ao_ + sfour) * temp;
        d4_ = 0.5 * temp * ao_ * tsi * (221.0 * ao_ + 31.0 * sfour) * cc1_;
        t3cof_ = d2_ + 2.0 * cc1sq;
        t4cof_ = 0.25 * (3.0 * d3_ + cc1_ * (12.0 * d2_ + 10.0 * cc1sq));
        t5cof_ = 0.2 * (3.0 * d4_ + 12.0 * cc1_ * d3_ + 6.0 * d2_ * d2_ +
                        15.0 * cc1sq * (2.0 * d2_ + cc1sq));
    }
    // The trial at time zero finds elements that yield no orbit. A decayed result is accepted,
    // since that status still comes with a position and velocity.
    double r[3], v[3];
    const Status status = propagate(0.0, r, v);
    if (status != ok && status != decayed) {
        error =
            "the element set gives no orbit at its epoch (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

// Derives the quantities that depend on eccentricity, inclination and mean motion alone, and the
// sidereal angle at the epoch. It reads ecco_, inclo_, no_kozai_ and mode_, which init must have
// set before the call.
void Sgp4::initl(double epoch) {
    eccsq_ = ecco_ * ecco_;
    omeosq_ = 1.0 - eccsq_;
    rteosq_ = std::sqrt(omeosq_);
    cosio_ = std::cos(inclo_);
    cosio2_ = cosio_ * cosio_;
    // Un-Kozai the mean motion.
    const double ak = std::pow(kXke / no_kozai_, kX2o3);
    // The mean motion of the set gives a first semi-major axis by Kepler's third law. The J2
    // correction is computed from it, refines the axis, and is computed once more from the refined
    // value. no_unkozai_ and ao_ are then a matching pair, used from here on in place of the set's
    // own mean motion.
    const double d1 = 0.75 * kJ2 * (3.0 * cosio2_ - 1.0) / (rteosq_ * omeosq_);
    double del = d1 / (ak * ak);
    const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
    del = d1 / (adel * adel);
    no_unkozai_ = no_kozai_ / (1.0 + del);
    ao_ = std::pow(kXke / no_unkozai_, kX2o3);
    sinio_ = std::sin(inclo_);
    const double po = ao_ * omeosq_;
    con42_ = 1.0 - 5.0 * cosio2_;
    con41_ = -con42_ - cosio2_ - cosio2_;
    posq_ = po * po;
    rp_ = ao_ * (1.0 - ecco_);
    // The operational mode takes the sidereal angle from a day count 7305 days after the model's
    // origin, the other mode from gstime. Both results lie in 0 to 2 pi. The small term inside
    // floor keeps a count a rounding error short of a whole day from falling to the day before;
    // tfrac may then be slightly negative.
    if (mode_ == Mode::operational) {
        const double ts70 = epoch - 7305.0;
        const double ds70 = std::floor(ts70 + 1.0e-8);
        const double tfrac = ts70 - ds70;
        constexpr double c1 = 1.72027916940703639e-2;
        constexpr double thgr70 = 1.7321343856509374;
        constexpr double fk5r = 5.07551419432269442e-15;
        const double c1p2p = c1 + kTwoPi;
        gsto_ = std::fmod(thgr70 + c1 * ds70 + c1p2p * tfrac + ts70 * ts70 * fk5r, kTwoPi);
        if (gsto_ < 0.0) gsto_ += kTwoPi;
    } else {
        gsto_ = gstime(epoch + kJulian1950);
    }
}

// Computes the geometry of the sun's and moon's pull on the orbit and stores the coefficients in
// ds_: the s and z terms for the secular rates in dsinit, and the periodic coefficients for dpper.
// It depends on the epoch elements alone, so init runs it once.
void Sgp4::dscom(double epoch, double tc) {
    constexpr double zes = 0.01675, zel = 0.05490, c1ss = 2.9864797e-6, c1l = 4.7968065e-7;
    constexpr double zsinis = 0.39785416, zcosis = 0.91744867, zcosgs = 0.1945905,
                     zsings = -0.98088458;
    DeepSpace& d = ds_;
    d.nm = no_unkozai_;
    d.em = ecco_;
    d.snodm = std::sin(nodeo_);
    d.cnodm = std::cos(nodeo_);
    d.sinomm = std::sin(argpo_);
    d.cosomm = std::cos(argpo_);
    d.sinim = std::sin(inclo_);
    d.cosim = std::cos(inclo_);
    d.emsq = d.em * d.em;
    const double betasq = 1.0 - d.emsq;
    d.rtemsq = std::sqrt(betasq);
    // Offsets that dpper subtracts from the periodic terms. As they are zero, the periodics are
    // applied in full.
    d.peo = d.pinco = d.plo = d.pgho = d.pho = 0.0;
    d.day = epoch + 18261.5 + tc / sibling::kMinutesPerDay;
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * d.day, kTwoPi);
    const double stem = std::sin(xnodce), ctem = std::cos(xnodce);
    // The moon's orbital plane turns with its node, so its inclination and node relative to the
    // equator are worked out for the epoch from the node angle xnodce. The sun's counterparts are
    // the constants above.
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    d.gam = 5.8351514 + 0.0019443680 * d.day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    zx = std::atan2(zx, zy);
    zx = d.gam + zx - xnodce;
    const double zcosgl = std::cos(zx), zsingl = std::sin(zx);

    // The sun first, then the moon.
    double zcosg = zcosgs, zsing = zsings, zcosi = zcosis, zsini = zsinis;
    double zcosh = d.cnodm, zsinh = d.snodm, cc = c1ss;
    const double xnoi = 1.0 / d.nm;
    // The same formulas serve both bodies. After the first pass the results are copied to the ss
    // and sz members and the direction cosines are replaced by the moon's. After the loop the s
    // and z members without the extra letter therefore hold the lunar values, which the code below
    // and dsinit rely on.
    for (int body = 1; body <= 2; ++body) {
        const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
        const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
        const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
        const double a8 = zsing * zsini;
        const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
        const double a10 = zcosg * zsini;
        const double a2 = d.cosim * a7 + d.sinim * a8;
        const double a4 = d.cosim * a9 + d.sinim * a10;
        const double a5 = -d.sinim * a7 + d.cosim * a8;
        const double a6 = -d.sinim * a9 + d.cosim * a10;
        const double x1 = a1 * d.cosomm + a2 * d.sinomm;
        const double x2 = a3 * d.cosomm + a4 * d.sinomm;
        const double x3 = -a1 * d.sinomm + a2 * d.cosomm;
        const double x4 = -a3 * d.sinomm + a4 * d.cosomm;
        const double x5 = a5 * d.sinomm;
        const double x6 = a6 * d.sinomm;
        const double x7 = a5 * d.cosomm;
        const double x8 = a6 * d.cosomm;
        d.z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
        d.z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
        d.z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
        d.z1 = 3.0 * (a1 * a1 + a2 * a2) + d.z31 * d.emsq;
        d.z2 = 6.0 * (a1 * a3 + a2 * a4) + d.z32 * d.emsq;
        d.z3 = 3.0 * (a3 * a3 + a4 * a4) + d.z33 * d.emsq;
        d.z11 = -6.0 * a1 * a5 + d.emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
        d.z12 = -6.0 * (a1 * a6 + a3 * a5) +
                d.emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
        d.z13 = -6.0 * a3 * a6 + d.emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
        d.z21 = 6.0 * a2 * a5 + d.emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
        d.z22 = 6.0 * (a4 * a5 + a2 * a6) +
                d.emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
        d.z23 = 6.0 * a4 * a6 + d.emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
        // z1, z2 and z3 are finished here from their own first values, so these lines have to
        // follow the ones that set z31, z32 and z33.
        d.z1 = d.z1 + d.z1 + betasq * d.z31;
        d.z2 = d.z2 + d.z2 + betasq * d.z32;
        d.z3 = d.z3 + d.z3 + betasq * d.z33;
        d.s3 = cc * xnoi;
        d.s2 = -0.5 * d.s3 / d.rtemsq;
        d.s4 = d.s3 * d.rtemsq;
        d.s1 = -15.0 * d.em * d.s4;
        d.s5 = x1 * x3 + x2 * x4;
        d.s6 = x2 * x3 + x1 * x4;
        d.s7 = x2 * x4 - x1 * x3;
        if (body == 1) {
            d.ss1 = d.s1;
            d.ss2 = d.s2;
            d.ss3 = d.s3;
            d.ss4 = d.s4;
            d.ss5 = d.s5;
            d.ss6 = d.s6;
            d.ss7 = d.s7;
            d.sz1 = d.z1;
            d.sz2 = d.z2;
            d.sz3 = d.z3;
            d.sz11 = d.z11;
            d.sz12 = d.z12;
            d.sz13 = d.z13;
            d.sz21 = d.z21;
            d.sz22 = d.z22;
            d.sz23 = d.z23;
            d.sz31 = d.z31;
            d.sz32 = d.z32;
            d.sz33 = d.z33;
            zcosg = zcosgl;
            zsing = zsingl;
            zcosi = zcosil;
            zsini = zsinil;
            // Cosine and sine of the satellite's node less the moon's node, by the
            // angle-difference formulas. For the sun the satellite's node is used as it is.
            zcosh = zcoshl * d.cnodm + zsinhl * d.snodm;
            zsinh = d.snodm * zcoshl - d.cnodm * zsinhl;
            cc = c1l;
        }
    }
    // Mean anomalies of moon and sun at the epoch, which dpper advances linearly with time.
    d.zmol = std::fmod(4.7199672 + 0.22997150 * d.day - d.gam, kTwoPi);
    d.zmos = std::fmod(6.2565837 + 0.017201977 * d.day, kTwoPi);

    d.se2 = 2.0 * d.ss1 * d.ss6;
    d.se3 = 2.0 * d.ss1 * d.ss7;
    d.si2 = 2.0 * d.ss2 * d.sz12;
    d.si3 = 2.0 * d.ss2 * (d.sz13 - d.sz11);
    d.sl2 = -2.0 * d.ss3 * d.sz2;
    d.sl3 = -2.0 * d.ss3 * (d.sz3 - d.sz1);
    d.sl4 = -2.0 * d.ss3 * (-21.0 - 9.0 * d.emsq) * zes;
    d.sgh2 = 2.0 * d.ss4 * d.sz32;
    d.sgh3 = 2.0 * d.ss4 * (d.sz33 - d.sz31);
    d.sgh4 = -18.0 * d.ss4 * zes;
    d.sh2 = -2.0 * d.ss2 * d.sz22;
    d.sh3 = -2.0 * d.ss2 * (d.sz23 - d.sz21);

    // The lunar counterparts of the solar coefficients above, with the same factors but the s and
    // z values of the second pass and the moon's eccentricity zel.
    d.ee2 = 2.0 * d.s1 * d.s6;
    d.e3 = 2.0 * d.s1 * d.s7;
    d.xi2 = 2.0 * d.s2 * d.z12;
    d.xi3 = 2.0 * d.s2 * (d.z13 - d.z11);
    d.xl2 = -2.0 * d.s3 * d.z2;
    d.xl3 = -2.0 * d.s3 * (d.z3 - d.z1);
    d.xl4 = -2.0 * d.s3 * (-21.0 - 9.0 * d.emsq) * zel;
    d.xgh2 = 2.0 * d.s4 * d.z32;
    d.xgh3 = 2.0 * d.s4 * (d.z33 - d.z31);
    d.xgh4 = -18.0 * d.s4 * zel;
    d.xh2 = -2.0 * d.s2 * d.z22;
    d.xh3 = -2.0 * d.s2 * (d.z23 - d.z21);
}

// Adds the lunar and solar periodic terms to the elements passed in, for time t in minutes from
// the epoch. Each body's mean anomaly is turned into an approximate true anomaly, f2 and f3 are
// formed from that, and the coefficients from dscom weight them. The members stay unchanged.
void Sgp4::dpper(double t, bool at_epoch, double& ep, double& inclp, double& nodep, double& argpp,
                 double& mp) const {
    constexpr double zns = 1.19459e-5, zes = 0.01675, znl = 1.5835218e-4, zel = 0.05490;
    const DeepSpace& d = ds_;
    double zm = at_epoch ? d.zmos : d.zmos + zns * t;
    double zf = zm + 2.0 * zes * std::sin(zm);
    double sinzf = std::sin(zf);
    double f2 = 0.5 * sinzf * sinzf - 0.25;
    double f3 = -0.5 * sinzf * std::cos(zf);
    const double ses = d.se2 * f2 + d.se3 * f3;
    const double sis = d.si2 * f2 + d.si3 * f3;
    const double sls = d.sl2 * f2 + d.sl3 * f3 + d.sl4 * sinzf;
    const double sghs = d.sgh2 * f2 + d.sgh3 * f3 + d.sgh4 * sinzf;
    const double shs = d.sh2 * f2 + d.sh3 * f3;
    zm = at_epoch ? d.zmol : d.zmol + znl * t;
    zf = zm + 2.0 * zel * std::sin(zm);
    sinzf = std::sin(zf);
    f2 = 0.5 * sinzf * sinzf - 0.25;
    f3 = -0.5 * sinzf * std::cos(zf);
    const double sel = d.ee2 * f2 + d.e3 * f3;
    const double sil = d.xi2 * f2 + d.xi3 * f3;
    const double sll = d.xl2 * f2 + d.xl3 * f3 + d.xl4 * sinzf;
    const double sghl = d.xgh2 * f2 + d.xgh3 * f3 + d.xgh4 * sinzf;
    const double shll = d.xh2 * f2 + d.xh3 * f3;
    if (at_epoch) return;
    const double pe = ses + sel - d.peo;
    const double pinc = sis + sil - d.pinco;
    const double pl = sls + sll - d.plo;
    double pgh = sghs + sghl - d.pgho;
    double ph = shs + shll - d.pho;
    inclp += pinc;
    ep += pe;
    const double sinip = std::sin(inclp), cosip = std::cos(inclp);
    // The node correction is divided by the sine of the inclination, which grows without bound
    // towards the equator. The limit is 0.2 radians, about 11.5 degrees, tested after the
    // inclination has been corrected; a slightly negative inclination also goes to the other
    // branch.
    if (inclp >= 0.2) {
        ph /= sinip;
        pgh -= cosip * ph;
        argpp += pgh;
        nodep += ph;
        mp += pl;
    } else {
        // Near-equatorial orbits: the node and perigee through the
        // direction of the orbit pole (Lyddane's modification).
        const double sinop = std::sin(nodep), cosop = std::cos(nodep);
        double alfdp = sinip * sinop;
        double betdp = sinip * cosop;
        const double dalf = ph * cosop + pinc * cosip * sinop;
        const double dbet = -ph * sinop + pinc * cosip * cosop;
        alfdp += dalf;
        betdp += dbet;
        // The node enters the sum below multiplied by the cosine of the inclination, so a
        // different number of whole turns would change the result. It is therefore reduced first.
        nodep = std::fmod(nodep, kTwoPi);
        if (nodep < 0.0 && mode_ == Mode::operational) nodep += kTwoPi;
        double xls = mp + argpp + cosip * nodep;
        const double dls = pl + pgh - pinc * nodep * sinip;
        xls += dls;
        const double xnoh = nodep;
        nodep = std::atan2(alfdp, betdp);
        if (nodep < 0.0 && mode_ == Mode::operational) nodep += kTwoPi;
        // atan2 may come back on the other side of a full turn. With an old node of 6.2 and a new
        // one of 0.05 the gap exceeds pi, so 2 pi is added and the node becomes 6.33, next to the
        // old one.
        if (std::fabs(xnoh - nodep) > kPi) nodep += nodep < xnoh ? kTwoPi : -kTwoPi;
        mp += pl;
        // The perigee is what remains of the corrected sum xls, so that mean anomaly, perigee and
        // node times cosine still add up to it.
        argpp = xls - mp - cosip * nodep;
    }
}

// Stores the secular lunar and solar rates in ds_, decides whether the orbit is in resonance with
// the earth's rotation, and prepares the integrator dspace continues. It needs the results of
// dscom and the rates argpdot_, nodedot_ and mdot_.
void Sgp4::dsinit(double tc, double& em, double& argpm, double& inclm, double& mm, double& nm,
                  double& nodem) {
    constexpr double q22 = 1.7891679e-6, q31 = 2.1460748e-6, q33 = 2.2123015e-7;
    constexpr double root22 = 1.7891679e-6, root44 = 7.3636953e-9, root54 = 2.1765803e-9;
    constexpr double rptim = 4.37526908801129966e-3;  // earth rotation, rad/min
    constexpr double root32 = 3.7393792e-7, root52 = 1.1428639e-7;
    constexpr double znl = 1.5835218e-4, zns = 1.19459e-5;
    DeepSpace& d = ds_;
    const double cosim = d.cosim, sinim = d.sinim;
    double emsq = d.emsq;
    // In periods, class 1 lies between 1200 and 1800 minutes and class 2 between about 680 and 761
    // minutes with an eccentricity of at least 0.5. Class 0 has no resonance and needs no
    // integration.
    d.irez = 0;
    if (nm < 0.0052359877 && nm > 0.0034906585) d.irez = 1;
    if (nm >= 8.26e-3 && nm <= 9.24e-3 && em >= 0.5) d.irez = 2;

    const double ses = d.ss1 * zns * d.ss5;
    const double sis = d.ss2 * zns * (d.sz11 + d.sz13);
    const double sls = -zns * d.ss3 * (d.sz1 + d.sz3 - 14.0 - 6.0 * emsq);
    const double sghs = d.ss4 * zns * (d.sz31 + d.sz33 - 6.0);
    double shs = -zns * d.ss2 * (d.sz21 + d.sz23);
    // Within 3 degrees of the equatorial plane, in either direction of motion, the node term is
    // dropped, because the division by the sine of the inclination would inflate it. The lunar
    // term shll is treated alike.
    if (inclm < 5.2359877e-2 || inclm > kPi - 5.2359877e-2) shs = 0.0;
    if (sinim != 0.0) shs /= sinim;
    const double sgs = sghs - cosim * shs;

    d.dedt = ses + d.s1 * znl * d.s5;
    d.didt = sis + d.s2 * znl * (d.z11 + d.z13);
    d.dmdt = sls - znl * d.s3 * (d.z1 + d.z3 - 14.0 - 6.0 * emsq);
    const double sghl = d.s4 * znl * (d.z31 + d.z33 - 6.0);
    double shll = -znl * d.s2 * (d.z21 + d.z23);
    if (inclm < 5.2359877e-2 || inclm > kPi - 5.2359877e-2) shll = 0.0;
    d.domdt = sgs + sghl;
    d.dnodt = shs;
    if (sinim != 0.0) {
        d.domdt -= cosim / sinim * shll;
        d.dnodt += shll / sinim;
    }

    d.dndt = 0.0;
    const double theta = std::fmod(gsto_ + tc * rptim, kTwoPi);
    // Time is zero at the epoch, so the next five lines leave the elements as they came in.
    const double t = 0.0;
    em += d.dedt * t;
    inclm += d.didt * t;
    argpm += d.domdt * t;
    nodem += d.dnodt * t;
    mm += d.dmdt * t;
    // Without resonance the integrator fields are not filled in. dspace returns at the same test
    // before it would read them.
    if (d.irez == 0) return;

    // The inverse of the semi-major axis in earth radii, by Kepler's third law.
    const double aonv = std::pow(nm / kXke, kX2o3);
    const double xpidot = argpdot_ + nodedot_;
    if (d.irez == 2) {
        // Twelve-hour orbits: geopotential resonance.
        const double cosisq = cosim * cosim;
        const double emo = em;
        // The polynomials below are evaluated at the epoch eccentricity. The caller's values are
        // saved and put back at the end of the block.
        em = ecco_;
        const double emsqo = emsq;
        emsq = eccsq_;
        const double eoc = em * emsq;
        const double g201 = -0.306 - (em - 0.64) * 0.440;
        double g211, g310, g322, g410, g422, g520, g533, g521, g532;
        // The eccentricity functions are fitted in pieces, with separate limits at 0.65, 0.7 and
        // 0.715. For 0.68 the first group takes its upper branch, g520 the quadratic, and g533,
        // g521 and g532 their lower branch.
        if (em <= 0.65) {
            g211 = 3.616 - 13.2470 * em + 16.2900 * emsq;
            g310 = -19.302 + 117.3900 * em - 228.4190 * emsq + 156.5910 * eoc;
            g322 = -18.9068 + 109.7927 * em - 214.6334 * emsq + 146.5816 * eoc;
            g410 = -41.122 + 242.6940 * em - 471.0940 * emsq + 313.9530 * eoc;
            g422 = -146.407 + 841.8800 * em - 1629.014 * emsq + 1083.4350 * eoc;
            g520 = -532.114 + 3017.977 * em - 5740.032 * emsq + 3708.2760 * eoc;
        } else {
            g211 = -72.099 + 331.819 * em - 508.738 * emsq + 266.724 * eoc;
            g310 = -346.844 + 1582.851 * em - 2415.925 * emsq + 1246.113 * eoc;
            g322 = -342.585 + 1554.908 * em - 2366.899 * emsq + 1215.972 * eoc;
            g410 = -1052.797 + 4758.686 * em - 7193.992 * emsq + 3651.957 * eoc;
            g422 = -3581.690 + 16178.110 * em - 24462.770 * emsq + 12422.520 * eoc;
            if (em > 0.715)
                g520 = -5149.66 + 29936.92 * em - 54087.36 * emsq + 31324.56 * eoc;
            else
                g520 = 1464.74 - 4664.75 * em + 3763.64 * emsq;
        }
        if (em < 0.7) {
            g533 = -919.22770 + 4988.6100 * em - 9064.7700 * emsq + 5542.21 * eoc;
            g521 = -822.71072 + 4568.6173 * em - 8491.4146 * emsq + 5337.524 * eoc;
            g532 = -853.66600 + 4690.2500 * em - 8624.7700 * emsq + 5341.4 * eoc;
        } else {
            g533 = -37995.780 + 161616.52 * em - 229838.20 * emsq + 109377.94 * eoc;
            g521 = -51752.104 + 218913.95 * em - 309468.16 * emsq + 146349.42 * eoc;
            g532 = -40023.880 + 170470.89 * em - 242699.48 * emsq + 115605.82 * eoc;
        }
        const double sini2 = sinim * sinim;
        const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
        const double f221 = 1.5 * sini2;
        const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
        const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
        const double f441 = 35.0 * sini2 * f220;
        const double f442 = 39.3750 * sini2 * sini2;
        const double f522 = 9.84375 * sinim *
                            (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) +
                             0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
        const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                     6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
        const double f542 =
            29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
        const double f543 =
            29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
        const double xno2 = nm * nm;
        const double ainv2 = aonv * aonv;
        // temp1 gains one more factor of the inverse axis at each stage, from the second power for
        // the d22 terms to the fifth for the d52 and d54 terms. The assignments depend on this
        // running value and cannot be reordered.
        double temp1 = 3.0 * xno2 * ainv2;
        double temp = temp1 * root22;
        d.d2201 = temp * f220 * g201;
        d.d2211 = temp * f221 * g211;
        temp1 *= aonv;
        temp = temp1 * root32;
        d.d3210 = temp * f321 * g310;
        d.d3222 = temp * f322 * g322;
        temp1 *= aonv;
        temp = 2.0 * temp1 * root44;
        d.d4410 = temp * f441 * g410;
        d.d4422 = temp * f442 * g422;
        temp1 *= aonv;
        temp = temp1 * root52;
        d.d5220 = temp * f522 * g520;
        d.d5232 = temp * f523 * g532;
        temp = 2.0 * temp1 * root54;
        d.d5421 = temp * f542 * g521;
        d.d5433 = temp * f543 * g533;
        // The slowly changing resonance angle: mean anomaly plus twice the node less twice the
        // sidereal angle. dspace undoes the same combination to get the mean anomaly back, so the
        // two must change together.
        d.xlamo = std::fmod(mo_ + nodeo_ + nodeo_ - theta - theta, kTwoPi);
        d.xfact = mdot_ + d.dmdt + 2.0 * (nodedot_ + d.dnodt - rptim) - no_unkozai_;
        em = emo;
        emsq = emsqo;
    }
    if (d.irez == 1) {
        // One-day orbits: synchronous resonance.
        const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
        const double g310 = 1.0 + 2.0 * emsq;
        const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
        const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
        const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
        double f330 = 1.0 + cosim;
        f330 = 1.875 * f330 * f330 * f330;
        // del1 first holds the factor common to all three terms and gets its own value last.
        // Computing it earlier would spoil del2 and del3.
        d.del1 = 3.0 * nm * nm * aonv * aonv;
        d.del2 = 2.0 * d.del1 * f220 * g200 * q22;
        d.del3 = 3.0 * d.del1 * f330 * g300 * q33 * aonv;
        d.del1 = d.del1 * f311 * g310 * q31 * aonv;
        d.xlamo = std::fmod(mo_ + nodeo_ + argpo_ - theta, kTwoPi);
        // The rate of the resonance angle without the mean motion itself. dspace adds the
        // integrated mean motion xni to it.
        d.xfact = mdot_ + xpidot - rptim + d.dmdt + d.domdt + d.dnodt - no_unkozai_;
    }
    // The integrator starts at the epoch with the epoch angle and mean motion. dspace returns to
    // this state when it has to begin again.
    d.xli = d.xlamo;
    d.xni = no_unkozai_;
    d.atime = 0.0;
    nm = no_unkozai_ + d.dndt;
}

// Applies the secular lunar and solar rates over t minutes and, for resonant orbits, replaces the
// mean motion and mean anomaly by integrated values. The last grid point reached stays in ds_
// (atime, xli, xni), so calls with times moving away from the epoch continue from there.
void Sgp4::dspace(double t, double tc, double& em, double& argpm, double& inclm, double& mm,
                  double& nodem, double& nm) {
    constexpr double fasx2 = 0.13130908, fasx4 = 2.8843198, fasx6 = 0.37448087;
    constexpr double g22 = 5.7686396, g32 = 0.95240898, g44 = 1.8014998, g52 = 1.0508330,
                     g54 = 4.4108898;
    constexpr double rptim = 4.37526908801129966e-3;
    constexpr double stepp = 720.0, stepn = -720.0,
                     step2 = 259200.0;  // minutes; step2 = stepp^2 / 2
    DeepSpace& d = ds_;
    d.dndt = 0.0;
    const double theta = std::fmod(gsto_ + tc * rptim, kTwoPi);
    em += d.dedt * t;
    inclm += d.didt * t;
    argpm += d.domdt * t;
    nodem += d.dnodt * t;
    mm += d.dmdt * t;
    if (d.irez == 0) return;

    // Integrate the resonance terms in half-day steps from the epoch (or
    // from the last step reached, when t lies further out on its side).
    if (d.atime == 0.0 || t * d.atime <= 0.0 || std::fabs(t) < std::fabs(d.atime)) {
        // Starts again from the epoch when t is on the other side of it or nearer to it than the
        // stored point. As the grid is the same multiples of 720 minutes either way, the result
        // for a given t does not depend on the order of the calls.
        d.atime = 0.0;
        d.xni = no_unkozai_;
        d.xli = d.xlamo;
    }
    const double delt = t > 0.0 ? stepp : stepn;
    double ft = 0.0, xndt = 0.0, xldot = 0.0, xnddt = 0.0;
    // The derivatives are evaluated at the current grid point before the distance to t is tested,
    // so on leaving the loop they belong to the stored state. The part beyond the last grid point
    // is expanded from them.
    for (;;) {
        if (d.irez != 2) {
            xndt = d.del1 * std::sin(d.xli - fasx2) + d.del2 * std::sin(2.0 * (d.xli - fasx4)) +
                   d.del3 * std::sin(3.0 * (d.xli - fasx6));
            xldot = d.xni + d.xfact;
            xnddt = d.del1 * std::cos(d.xli - fasx2) +
                    2.0 * d.del2 * std::cos(2.0 * (d.xli - fasx4)) +
                    3.0 * d.del3 * std::cos(3.0 * (d.xli - fasx6));
            xnddt *= xldot;
        } else {
            const double xomi = argpo_ + argpdot_ * d.atime;
            const double x2omi = xomi + xomi;
            const double x2li = d.xli + d.xli;
            xndt =
                d.d2201 * std::sin(x2omi + d.xli - g22) + d.d2211 * std::sin(d.xli - g22) +
                d.d3210 * std::sin(xomi + d.xli - g32) + d.d3222 * std::sin(-xomi + d.xli - g32) +
                d.d4410 * std::sin(x2omi + x2li - g44) + d.d4422 * std::sin(x2li - g44) +
                d.d5220 * std::sin(xomi + d.xli - g52) + d.d5232 * std::sin(-xomi + d.xli - g52) +
                d.d5421 * std::sin(xomi + x2li - g54) + d.d5433 * std::sin(-xomi + x2li - g54);
            xldot = d.xni + d.xfact;
            xnddt =
                d.d2201 * std::cos(x2omi + d.xli - g22) + d.d2211 * std::cos(d.xli - g22) +
                d.d3210 * std::cos(xomi + d.xli - g32) + d.d3222 * std::cos(-xomi + d.xli - g32) +
                d.d5220 * std::cos(xomi + d.xli - g52) + d.d5232 * std::cos(-xomi + d.xli - g52) +
                2.0 * (d.d4410 * std::cos(x2omi + x2li - g44) + d.d4422 * std::cos(x2li - g44) +
                       d.d5421 * std::cos(xomi + x2li - g54) +
                       d.d5433 * std::cos(-xomi + x2li - g54));
            xnddt *= xldot;
        }
        // For t = 1500 the distances are 1500, 780 and 60: two steps bring atime to 1440, and the
        // loop ends with ft = 60. For t = 720 exactly, one step is taken and ft is 0.
        if (std::fabs(t - d.atime) < stepp) {
            ft = t - d.atime;
            break;
        }
        // A second-order Taylor step. step2 is half the square of the step, 720 * 720 / 2 =
        // 259200, and so serves both directions of time. The angle is advanced before the mean
        // motion, but both use derivatives taken at the old point.
        d.xli += xldot * delt + xndt * step2;
        d.xni += xndt * delt + xnddt * step2;
        d.atime += delt;
    }
    // The remainder ft is applied to local values and not to ds_, which keeps the stored state on
    // the grid.
    nm = d.xni + xndt * ft + xnddt * ft * ft * 0.5;
    const double xl = d.xli + xldot * ft + xndt * ft * ft * 0.5;
    // Takes the mean anomaly out of the resonance angle, reversing the sums of dsinit with the
    // node, perigee and sidereal angle of time t.
    if (d.irez != 1)
        mm = xl - 2.0 * nodem + 2.0 * theta;
    else
        mm = xl - nodem - argpm + theta;
    d.dndt = nm - no_unkozai_;
    nm = no_unkozai_ + d.dndt;
}

// Position and velocity tsince minutes from the epoch, negative for earlier times, in the model's
// inertial equatorial axes. Secular terms come first, then lunar and solar, long-period and
// short-period ones, each stage working on the result of the one before. With ok and decayed r and
// v are filled in; the other statuses return before they are written.
Sgp4::Status Sgp4::propagate(double tsince, double r[3], double v[3]) {
    const double vkmpersec = kRadius * kXke / 60.0;
    const double t = tsince;

    // Secular gravity and drag.
    const double xmdf = mo_ + mdot_ * t;
    const double argpdf = argpo_ + argpdot_ * t;
    const double nodedf = nodeo_ + nodedot_ * t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = t * t;
    double nodem = nodedf + nodecf_ * t2;
    // Drag factors: tempa scales the semi-major axis by its square, tempe is taken off the
    // eccentricity, and templ lengthens the mean longitude. At the epoch they are 1, 0 and 0.
    double tempa = 1.0 - cc1_ * t;
    double tempe = bstar_ * cc4_ * t;
    double templ = t2cof_ * t2;
    if (!simple_) {
        const double delomg = omgcof_ * t;
        const double delm = xmcof_ * (std::pow(1.0 + eta_ * std::cos(xmdf), 3) - delmo_);
        // The same amount is added to the mean anomaly and taken from the perigee, so their sum is
        // unaffected. The sine for tempe further down uses the corrected anomaly.
        const double temp = delomg + delm;
        mm = xmdf + temp;
        argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - d2_ * t2 - d3_ * t3 - d4_ * t4;
        tempe = tempe + bstar_ * cc5_ * (std::sin(mm) - sinmao_);
        templ = templ + t3cof_ * t3 + t4 * (t4cof_ + t * t5cof_);
    }
    double nm = no_unkozai_;
    double em = ecco_;
    double inclm = inclo_;
    if (deep_) dspace(t, t, em, argpm, inclm, mm, nodem, nm);
    // Tested before the power below, which would give no usable number for a negative base.
    if (nm <= 0.0) return mean_motion_negative;
    const double am = std::pow(kXke / nm, kX2o3) * tempa * tempa;
    // The mean motion is recomputed so that it matches the axis after drag.
    nm = kXke / std::pow(am, 1.5);
    em -= tempe;
    // Drag can push the eccentricity of a nearly circular orbit slightly below zero. Down to
    // -0.001 this is tolerated and the value raised to 1e-6, so -0.0005 becomes 1e-6, while -0.002
    // ends the call.
    if (em >= 1.0 || em < -0.001) return eccentricity_out_of_range;
    if (em < 1.0e-6) em = 1.0e-6;
    mm += no_unkozai_ * templ;
    // The mean longitude is summed before the angles are reduced. The mean anomaly is then
    // recovered from the reduced values, so the four stay consistent to within whole turns.
    double xlm = mm + argpm + nodem;
    nodem = std::fmod(nodem, kTwoPi);
    argpm = std::fmod(argpm, kTwoPi);
    xlm = std::fmod(xlm, kTwoPi);
    mm = std::fmod(xlm - argpm - nodem, kTwoPi);

    // Lunar-solar periodics.
    double ep = em, xincp = inclm, argpp = argpm, nodep = nodem, mp = mm;
    double sinip = std::sin(inclm), cosip = std::cos(inclm);
    if (deep_) {
        dpper(t, false, ep, xincp, nodep, argpp, mp);
        // A negative inclination describes the same plane as the positive one with the node half a
        // turn further on. Taking half a turn off the perigee keeps the satellite's place in it.
        if (xincp < 0.0) {
            xincp = -xincp;
            nodep += kPi;
            argpp -= kPi;
        }
        if (ep < 0.0 || ep > 1.0) return perturbed_eccentricity_out_of_range;
        sinip = std::sin(xincp);
        cosip = std::cos(xincp);
        // The periodic terms have altered the inclination, so the factors that depend on it are
        // rebuilt. These members, and con41_, x1mth2_ and x7thm1_ below, are overwritten on each
        // deep-space call before they are read, so nothing carries over from the previous time.
        aycof_ = -0.5 * kJ3oJ2 * sinip;
        const double denom = std::fabs(cosip + 1.0) > kTemp4 ? 1.0 + cosip : kTemp4;
        xlcof_ = -0.25 * kJ3oJ2 * sinip * (3.0 + 5.0 * cosip) / denom;
    }

    // Long-period periodics.
    const double axnl = ep * std::cos(argpp);
    double temp = 1.0 / (am * (1.0 - ep * ep));
    const double aynl = ep * std::sin(argpp) + temp * aycof_;
    const double xl = mp + argpp + nodep + temp * xlcof_ * axnl;

    // Kepler's equation in the equinoctial elements.
    const double u = std::fmod(xl - nodep, kTwoPi);
    // tem5 starts large merely to enter the loop.
    double eo1 = u, tem5 = 9999.9, sineo1 = 0.0, coseo1 = 0.0;
    // Newton's iteration, at most ten rounds. The sine and cosine used afterwards belong to the
    // value before the last correction, which is below 1e-12 once converged.
    for (int ktr = 1; std::fabs(tem5) >= 1.0e-12 && ktr <= 10; ++ktr) {
        sineo1 = std::sin(eo1);
        coseo1 = std::cos(eo1);
        tem5 = 1.0 - coseo1 * axnl - sineo1 * aynl;
        tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
        // Caps a step at 0.95 radians, which keeps the iteration from overshooting at high
        // eccentricity, where the divisor can be small.
        if (std::fabs(tem5) >= 0.95) tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        eo1 += tem5;
    }

    // Short-period preliminaries.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    // A negative value means that the squared eccentricity el2 has passed 1. Leaving here also
    // protects the square roots of pl and 1 - el2 below.
    if (pl < 0.0) return semi_latus_rectum_negative;
    const double rl = am * (1.0 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    // atan2 of both components gives the argument of latitude in the right quadrant.
    double su = std::atan2(sinu, cosu);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * kJ2 * temp;
    const double temp2 = temp1 * temp;
    if (deep_) {
        const double cosisq = cosip * cosip;
        con41_ = 3.0 * cosisq - 1.0;
        x1mth2_ = 1.0 - cosisq;
        x7thm1_ = 7.0 * cosisq - 1.0;
    }
    // The J2 short-period terms correct the radius, argument of latitude, node, inclination and
    // the two velocity components. mrt is in earth radii.
    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41_) + 0.5 * temp1 * x1mth2_ * cos2u;
    su -= 0.25 * temp2 * x7thm1_ * sin2u;
    const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
    const double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
    const double mvt = rdotl - nm * temp1 * x1mth2_ * sin2u / kXke;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2_ * cos2u + 1.5 * con41_) / kXke;

    const double sinsu = std::sin(su), cossu = std::cos(su);
    const double snod = std::sin(xnode), cnod = std::cos(xnode);
    const double sini = std::sin(xinc), cosi = std::cos(xinc);
    const double xmx = -snod * cosi, xmy = cnod * cosi;
    // The u vector points from the earth's centre to the satellite, the v vector along the motion
    // at right angles to it in the orbital plane. The position uses u alone, the velocity mvt
    // along u and rvdot along v.
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;
    r[0] = mrt * ux * kRadius;
    r[1] = mrt * uy * kRadius;
    r[2] = mrt * uz * kRadius;
    v[0] = (mvt * ux + rvdot * vx) * vkmpersec;
    v[1] = (mvt * uy + rvdot * vy) * vkmpersec;
    v[2] = (mvt * uz + rvdot * vz) * vkmpersec;
    // A radius below one earth radius lies under the surface. The status reports it, but the state
    // has already been written.
    return mrt < 1.0 ? decayed : ok;
}

}  // namespace zuzivurez::orbit
