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

std::string navctl_text(const SensorGeometry& g, AttitudeSource source);
std::string navqc_text();
std::string orbctl_text();
std::string hs_cal_text();

}  // namespace zuzivurez::simulator
