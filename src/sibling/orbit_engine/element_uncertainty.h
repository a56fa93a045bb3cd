// How well mean elements are known.  The fit corrects the elements in the
// coordinates (a, e, i, node, perigee, u) with u = perigee + mean anomaly,
// the argument of latitude, which stays defined on a circular orbit; the
// variances and covariances here are of those coordinates (km, -, degrees).
// Every record of the elements store carries the one-sigma uncertainty of
// its elements; the fit starts from it (its prior), and writes the
// uncertainty of its result back with the elements it stores.
#pragma once

#include <cstdint>

namespace zuzivurez::sibling {

// One-sigma accuracy of a state vector, per axis.
struct StateAccuracy {
    double position_km;
    double velocity_kms;
};
// What a seeded store claims for its state: a two-line element set of a
// low orbit, and a state vector of unstated quality, are good to about a
// kilometre and a metre per second at their epoch.
constexpr StateAccuracy kSeedAccuracy{1.0, 0.001};

// The elements the fit starts from and how well they are known.
struct ElementsPrior {
    bool given = false;  // set-up has named its starting elements
    double elements[6] = {};
    double variance[6] = {};  // of the record, carried to the elements' epoch
    double cdrg = 0.0;
    double age = 0.0;  // s from the record's epoch to the first scan line
};

// The estimate the fit last linearised about and its epoch, and the
// covariance of the correction that fit gave (valid once a fit used a fix).
struct FitEstimate {
    double elements[6] = {};
    int32_t year = 0, day = 0;
    double sec = 0.0;
    bool covariance_valid = false;
    double covariance[6][6] = {};
};

// Element 6 of the fit (u) and the differences of two element sets in the
// fit's coordinates, angles wrapped into [-180, 180).
void fit_difference(const double to[6], const double from[6], double diff[6]);

// One-sigma uncertainty of the mean elements of the inertial state
// (km, km/s) when the state is known to `accuracy` on every axis: the
// state's errors carried through the mean-element conversion by central
// differences.  False when the state does not convert.
bool seeded_sigmas(const double state[6], const StateAccuracy& accuracy, double sigma[6]);
// The same for mean elements (their osculating state).
bool seeded_sigmas_of_elements(const double elem[6], const StateAccuracy& accuracy,
                               double sigma[6]);

// Variances the prediction adds over `age` seconds to elements propagated
// with drag coefficient cdrg: an along-track acceleration that the force
// model leaves out (the density of a static atmosphere against the solar
// cycle, radiation pressure) changes a linearly and the argument of
// latitude quadratically with the age; and the few metres by which the
// force model's other approximations displace the spacecraft leave every
// element but a free to follow them (the perigee entirely free on a
// circular orbit).
void prediction_variance(const double elem[6], double cdrg, double age, double variance[6]);

// Carries a covariance of the fit's coordinates dt seconds along the orbit
// of elem: an error of a changes the mean motion and so moves u.
void carry_covariance(const double elem[6], double dt, double covariance[6][6]);

}  // namespace zuzivurez::sibling
