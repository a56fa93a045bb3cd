// The parameter files the simulator writes beside a pass: the control
// file, the quality-control file, the orbit-determination namelist and an
// identity horizon-scanner calibration, each value explained for a user.
// The defaults are the sample files of data/.
#pragma once

#include <string>

#include "simulator/geometry.h"
#include "simulator/options.h"

namespace zuzivurez::simulator {

// Smoothing windows and steps of the sensor data, GAC telemetry lines.
// Sensor data come only in every third frame, and a window is fitted only
// with at least four usable samples, two in each half: 18 lines hold six
// samples.
constexpr int kSensorWindow = 18;
constexpr int kSensorStep = 3;

// The accepted magnitude of a GPS position (km, lower and upper) for a
// pass whose truth's geocentric radius at the GPS solutions spans
// [r_least, r_greatest]: widened by 10 km and rounded outward to whole
// 10 km.  The default pass gives 7070, 7110.
void gps_magnitude_window(double r_least, double r_greatest, double window[2]);

std::string navctl_text(const SensorGeometry& g, AttitudeSource source);
std::string navqc_text();
std::string orbctl_text(const double gps_magnitude_km[2]);
std::string hs_cal_text();

}  // namespace zuzivurez::simulator
