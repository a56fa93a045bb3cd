// The SGP4 orbit model of two-line element sets, near-earth and deep
// space (the resonant twelve-hour and one-day orbits and the lunar-solar
// periodics), with the WGS-72 constants the element sets are fitted
// with.  States are in the true equator, mean equinox frame of the time
// (km, km/s).
#pragma once

#include <string>

namespace zuzivurez::orbit {

class Sgp4 {
public:
    // How the sidereal angle of the epoch is formed: the improved
    // expression of the sidereal time, or the older one of the operational
    // element sets.
    enum class Mode { improved, operational };

    // Status of a propagation.
    enum Status {
        ok = 0,
        eccentricity_out_of_range = 1,  // mean eccentricity not in [-0.001, 1)
        mean_motion_negative = 2,
        perturbed_eccentricity_out_of_range = 3,
        semi_latus_rectum_negative = 4,
        decayed = 6,  // the orbit lies inside the earth
    };

    // The fields of an element set as numbers, in the units of the lines.
    struct Elements {
        int epoch_year = 0;      // four digits
        double epoch_day = 0.0;  // day of the year with its fraction, from 1
        double bstar = 0.0;      // drag term, per earth radius
        double inclination_deg = 0.0;
        double node_deg = 0.0;  // right ascension of the ascending node
        double eccentricity = 0.0;
        double perigee_deg = 0.0;  // argument of perigee
        double mean_anomaly_deg = 0.0;
        double mean_motion_rev_day = 0.0;
    };

    // Prepares the model of the elements; false with a reason in `error`
    // when the mean motion or the epoch day is out of range or the
    // elements give no orbit.
    bool init(const Elements& elements, std::string& error, Mode mode = Mode::improved);

    // Reads the element set of the two lines and prepares the model as
    // init(Elements) does from the fields read; false with a reason in
    // `error` when a field cannot be read or the elements give no orbit.
    bool init(const std::string& line1, const std::string& line2, std::string& error,
              Mode mode = Mode::improved);

    // State at tsince minutes from the epoch.  A status other than ok
    // leaves r and v as they were.
    Status propagate(double tsince, double r[3], double v[3]);

    // UTC Julian date of the epoch, as two parts (whole day and fraction).
    double epoch_jd1() const { return jd_epoch_; }
    double epoch_jd2() const { return jd_epoch_fraction_; }
    // Epoch year (four digits) and day of year with its fraction.
    int epoch_year() const { return epoch_year_; }
    double epoch_day() const { return epoch_day_; }
    // Mean motion (rad/min), eccentricity, inclination, node, perigee,
    // mean anomaly (rad) and drag term as read.
    double mean_motion() const { return no_kozai_; }
    double eccentricity() const { return ecco_; }
    double inclination() const { return inclo_; }
    bool deep_space() const { return deep_; }

private:
    void initl(double epoch);
    void dscom(double epoch, double tc);
    void dsinit(double tc, double& em, double& argpm, double& inclm, double& mm, double& nm,
                double& nodem);
    void dpper(double t, bool at_epoch, double& ep, double& inclp, double& nodep, double& argpp,
               double& mp) const;
    void dspace(double t, double tc, double& em, double& argpm, double& inclm, double& mm,
                double& nodem, double& nm);

    Mode mode_ = Mode::improved;
    int epoch_year_ = 0;
    double epoch_day_ = 0.0;
    double jd_epoch_ = 0.0, jd_epoch_fraction_ = 0.0;

    // Elements (radians, rad/min, earth radii) and derived constants.
    double bstar_ = 0, ecco_ = 0, argpo_ = 0, inclo_ = 0, mo_ = 0, no_kozai_ = 0, nodeo_ = 0;
    double no_unkozai_ = 0, ao_ = 0, con41_ = 0, con42_ = 0, cosio_ = 0, cosio2_ = 0, eccsq_ = 0,
           omeosq_ = 0, posq_ = 0, rp_ = 0, rteosq_ = 0, sinio_ = 0, gsto_ = 0;
    bool deep_ = false, simple_ = false;
    double aycof_ = 0, cc1_ = 0, cc4_ = 0, cc5_ = 0, d2_ = 0, d3_ = 0, d4_ = 0, delmo_ = 0,
           eta_ = 0, argpdot_ = 0, omgcof_ = 0, sinmao_ = 0, t2cof_ = 0, t3cof_ = 0, t4cof_ = 0,
           t5cof_ = 0, x1mth2_ = 0, x7thm1_ = 0, mdot_ = 0, nodedot_ = 0, xlcof_ = 0, xmcof_ = 0,
           nodecf_ = 0;

    // Deep space: lunar-solar terms of dscom and the resonance of dsinit.
    struct DeepSpace {
        double e3, ee2, peo, pgho, pho, pinco, plo, se2, se3, sgh2, sgh3, sgh4, sh2, sh3, si2, si3,
            sl2, sl3, sl4, xgh2, xgh3, xgh4, xh2, xh3, xi2, xi3, xl2, xl3, xl4, zmol, zmos;
        // dscom products handed to dsinit
        double snodm, cnodm, sinim, cosim, sinomm, cosomm, day, em, emsq, gam, rtemsq, nm;
        double s1, s2, s3, s4, s5, s6, s7, ss1, ss2, ss3, ss4, ss5, ss6, ss7;
        double sz1, sz2, sz3, sz11, sz12, sz13, sz21, sz22, sz23, sz31, sz32, sz33;
        double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
        int irez;
        double d2201, d2211, d3210, d3222, d4410, d4422, d5220, d5232, d5421, d5433;
        double dedt, didt, dmdt, dndt, dnodt, domdt, del1, del2, del3, xfact, xlamo, xli, xni,
            atime;
    };
    DeepSpace ds_{};
};

}  // namespace zuzivurez::orbit
