// The navigation context: every array the stages work on and every value
// that outlives a call.  It is allocated once (about 20 MB) and reused by
// every call; the C entries share one process-wide instance, and every
// navigator of the C++ interface owns one, so that navigators run on
// separate threads without sharing anything.
#pragma once

#include <memory>

#include "attitude/state.h"
#include "driver/state.h"
#include "orbit/state.h"
#include "sibling/earth_time/astro.h"
#include "sibling/earth_time/constants.h"
#include "sibling/orbit_engine/propagator.h"
#include "sibling/text_io/site.h"
#include "smoothing/state.h"
#include "telemetry/state.h"
#include "tilt/state.h"
#include "time/state.h"

namespace zuzivurez {

struct Context {
    // Environment, messages and debug directory of the owning navigator;
    // left empty for the C entries, which use the process's own.
    sibling::Site site;
    sibling::GConst gconst;
    sibling::SunEphemeris sun;
    sibling::PropagatorWork propagator;
    telemetry::State telemetry;
    timing::State timing;
    orbit::State orbit;
    attitude::State attitude;
    tilt::State tilt;
    smoothing::State smoothing;
    driver::State driver;
};

// A fresh context with the library's start-up values.
std::unique_ptr<Context> make_context();

// The instance behind the C entries, created on first use.
Context& process_context();

}  // namespace zuzivurez
