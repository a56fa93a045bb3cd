// The telemetry simulator for Python: the settings of a pass, and the
// frames and truth it makes, written to a folder as "zuzivurez simulate"
// writes them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <initializer_list>
#include <string>

#include "simulator/options.h"
#include "simulator/pass.h"
#include "simulator/tle.h"
#include "zuzivurez/utc_time.h"

namespace py = pybind11;

namespace zuzivurez::python {
namespace {

using simulator::Options;

// The truth of every scan line as columns, for a pandas DataFrame.
py::dict truth_columns(const simulator::Pass& pass) {
    using Row = simulator::TruthRow;
    // The count is signed because pybind11 sizes and indexes arrays with ssize_t; the cast back to
    // size_t is for the truth container. A pass without scan lines gives columns of length zero.
    const auto n = static_cast<py::ssize_t>(pass.truth.size());
    // The lambdas capture nothing, so they convert to plain function pointers and one loop can
    // fill every column of the table. The strings become the keys seen from Python, so renaming
    // one breaks scripts that look the column up.
    const std::pair<const char*, double (*)(const Row&)> reals[] = {
        {"sec", [](const Row& r) { return r.sec; }},
        {"x_km", [](const Row& r) { return r.ef[0]; }},
        {"y_km", [](const Row& r) { return r.ef[1]; }},
        {"z_km", [](const Row& r) { return r.ef[2]; }},
        {"yaw_deg", [](const Row& r) { return r.ypr[0]; }},
        {"roll_deg", [](const Row& r) { return r.ypr[1]; }},
        {"pitch_deg", [](const Row& r) { return r.ypr[2]; }},
        {"tilt_deg", [](const Row& r) { return r.tilt; }},
        {"lat_deg", [](const Row& r) { return r.lat; }},
        {"lon_deg", [](const Row& r) { return r.lon; }},
    };
    // These have a table of their own so that their columns reach Python as int32 instead of being
    // turned into floating point.
    const std::pair<const char*, int (*)(const Row&)> integers[] = {
        {"line", [](const Row& r) { return r.line; }},
        {"year", [](const Row& r) { return r.year; }},
        {"day", [](const Row& r) { return r.day; }},
    };
    py::dict d;
    // Python dicts keep insertion order, so filling the integers first makes a DataFrame built
    // from the dict start with line, year and day, followed by sec and the other reals.
    for (const auto& [name, get] : integers) {
        // The new array has uninitialised contents, so the loop below must write each of its n
        // elements before the column is handed out.
        py::array_t<int32_t> column(n);
        for (py::ssize_t k = 0; k < n; ++k)
            column.mutable_at(k) = get(pass.truth[static_cast<std::size_t>(k)]);
        // The dict takes its own reference to the array, so the data outlives the local handle.
        d[name] = column;
    }
    for (const auto& [name, get] : reals) {
        py::array_t<double> column(n);
        for (py::ssize_t k = 0; k < n; ++k)
            column.mutable_at(k) = get(pass.truth[static_cast<std::size_t>(k)]);
        d[name] = column;
    }
    return d;
}

// Simulates the pass; writes its files into dir unless dir is empty.
// Returns the frames' bytes and the truth's columns.
py::tuple simulate(const Options& o, const std::string& dir) {
    // The check runs before any work, so rejected settings raise ValueError without a file being
    // written. An empty text means that no problem was found.
    const std::string problem = simulator::check(o);
    if (!problem.empty()) throw py::value_error(problem);
    simulator::Pass pass;
    std::string error;
    bool ok = false;
    {
        // The interpreter lock is released so that other Python threads run during the long
        // computation. Nothing in this block may touch a Python object or raise a Python
        // exception; failures are therefore carried out in ok and error and raised once the lock
        // is held again.
        const py::gil_scoped_release unlocked;
        // The short circuits set the order: files are written only after the simulation succeeded,
        // and only when a folder was given. With dir empty, ok is the result of the simulation
        // alone.
        ok = simulator::simulate(o, pass, error) &&
             (dir.empty() || simulator::write_pass(o, pass, dir, error));
    }
    // A failure at this stage, in the simulation or in writing, reaches Python as RuntimeError,
    // which tells it apart from the ValueError for bad settings above.
    if (!ok) throw std::runtime_error(error);
    // The bytes are copied because pass ends with this function. A bytearray is writable, unlike
    // bytes, so Python code can alter the frames and hand them on as a writable buffer. Its length
    // is a whole number of navinput records.
    py::bytearray frames(reinterpret_cast<const char*>(pass.frames.data()),
                         pass.frames.size() * sizeof(navinput));
    return py::make_tuple(frames, truth_columns(pass));
}


// An enumeration whose values Python names as the tool does
// (simulator::name), with "-" as "_".
template <class E>
void add_enum(py::module_& m, const char* python_name, std::initializer_list<E> values) {
    py::enum_<E> e(m, python_name);
    for (E v : values) {
        // The name is taken as a copy because its characters are changed in place below. A "-"
        // could not stand in a Python attribute such as SimStore.some_name.
        std::string name = simulator::name(v);
        for (char& c : name)
            if (c == '-') c = '_';
        e.value(name.c_str(), v);
    }
}

// Places the start as the tool's --across and --clock-window do.
Options placed(Options o, const std::string& across, int clock_window) {
    // The options came in by value, so the caller's object keeps its start and the moved one is
    // returned. An empty across leaves the start as it is; any text other than the two names
    // raises ValueError.
    if (across == "midnight")
        simulator::start_across_midnight(o);
    else if (across == "year-end")
        simulator::start_across_year_end(o);
    else if (!across.empty())
        throw py::value_error("across is midnight or year-end, not \"" + across + "\"");
    // Zero passes this test and means that no window is asked for, while 1 to 5 are handed on. For
    // example, -1 and 6 both raise ValueError.
    if (clock_window < 0 || clock_window > 5)
        throw py::value_error("clock_window is 1 .. 5, not " + std::to_string(clock_window));
    // This comes after the across step, so when both are given the window is applied to options
    // whose start has already been moved.
    if (clock_window != 0) simulator::start_in_clock_window(clock_window, o);
    return o;
}

// The element set of a two-line element file.
py::tuple element_set(const std::string& path) {
    std::string line1, line2, error;
    // The reader reports failure by its return value and a text; both become a ValueError, so
    // Python never sees a half-filled pair of lines.
    if (!simulator::read_element_set(path, line1, line2, error)) throw py::value_error(error);
    return py::make_tuple(line1, line2);
}

// A UTC time as the tool's commands read it.
simulator::UtcTime utc_time(const std::string& text) {
    simulator::UtcTime t;
    std::string error;
    if (!tool::parse_utc(text, t, error)) throw py::value_error(error);
    return t;
}

}  // namespace

// Enumerations and classes are registered before the functions that use them, so that pybind11 can
// show their Python names in the signatures it generates. Keep that order when adding a type.
void add_simulator(py::module_& m) {
    using simulator::FaultKind;
    add_enum(m, "SimMode", {simulator::Mode::gac, simulator::Mode::lac});
    add_enum(m, "SimAttitudeSource",
             {simulator::AttitudeSource::reported, simulator::AttitudeSource::sensors});
    add_enum(m, "SimHorizonSurface",
             {simulator::HorizonSurface::model, simulator::HorizonSurface::wgs84_raised});
    add_enum(m, "SimStore", {simulator::StoreSeed::displaced, simulator::StoreSeed::tle});
    add_enum(m, "SimTiltState",
             {simulator::TiltState::nadir, simulator::TiltState::fore, simulator::TiltState::aft});
    add_enum(m, "SimFaultKind",
             {FaultKind::tag_year, FaultKind::tag_day, FaultKind::tag_msec, FaultKind::unusable,
              FaultKind::sun_dropout, FaultKind::horizon_dropout, FaultKind::gps_outlier});
    py::class_<simulator::UtcTime>(m, "UtcTime")
        .def(py::init([](int year, int month, int day, double sec) {
                 return simulator::UtcTime{year, month, day, sec};
             }),
             py::arg("year"), py::arg("month"), py::arg("day"), py::arg("sec"))
        .def_readwrite("year", &simulator::UtcTime::year)
        .def_readwrite("month", &simulator::UtcTime::month)
        .def_readwrite("day", &simulator::UtcTime::day)
        .def_readwrite("sec", &simulator::UtcTime::sec);
    // Only the constructor is bound: Python can build a move and put it into tilt_moves, but
    // cannot read at or target back from it. SimFault below is bound in the same way.
    py::class_<simulator::TiltStep>(m, "SimTiltMove")
        .def(py::init([](double at, simulator::TiltState target) {
                 return simulator::TiltStep{at, target};
             }),
             py::arg("at"), py::arg("target"));
    py::class_<simulator::Fault>(m, "SimFault")
        .def(py::init([](FaultKind kind, int first, int last) {
                 return simulator::Fault{kind, first, last};
             }),
             py::arg("kind"), py::arg("first"), py::arg("last"));
    // Python starts from the defaults of Options and sets attributes one by one; nothing is
    // validated on assignment, only when simulate calls check. Fields that are standard containers
    // pass through pybind11/stl.h, which copies them: appending to a list read from such a field
    // does not change the options, so assign a whole list instead.
    py::class_<Options>(m, "SimOptions")
        .def(py::init<>())
        .def_readwrite("year", &Options::year)
        .def_readwrite("month", &Options::month)
        .def_readwrite("day", &Options::day)
        .def_readwrite("start_sec", &Options::start_sec)
        .def_readwrite("duration", &Options::duration)
        .def_readwrite("mode", &Options::mode)
        .def_readwrite("altitude_km", &Options::altitude_km)
        .def_readwrite("inclination_deg", &Options::inclination_deg)
        .def_readwrite("eccentricity", &Options::eccentricity)
        .def_readwrite("node_local_time_h", &Options::node_local_time_h)
        .def_readwrite("latitude_argument_deg", &Options::latitude_argument_deg)
        .def_readwrite("tle_line1", &Options::tle_line1)
        .def_readwrite("tle_line2", &Options::tle_line2)
        .def_readwrite("attitude_bias_deg", &Options::attitude_bias_deg)
        .def_readwrite("attitude_amplitude_deg", &Options::attitude_amplitude_deg)
        .def_readwrite("attitude_period_s", &Options::attitude_period_s)
        .def_readwrite("attitude_source", &Options::attitude_source)
        .def_readwrite("tilt_rate_deg_s", &Options::tilt_rate_deg_s)
        .def_readwrite("gps_interval_s", &Options::gps_interval_s)
        .def_readwrite("gps_phase_s", &Options::gps_phase_s)
        .def_readwrite("gps_satellites", &Options::gps_satellites)
        .def_readwrite("noise_gps_pos_km", &Options::noise_gps_pos_km)
        .def_readwrite("noise_gps_vel_kms", &Options::noise_gps_vel_kms)
        .def_readwrite("noise_attitude_deg", &Options::noise_attitude_deg)
        .def_readwrite("noise_sun", &Options::noise_sun)
        .def_readwrite("noise_horizon_width_deg", &Options::noise_horizon_width_deg)
        .def_readwrite("noise_horizon_phase_deg", &Options::noise_horizon_phase_deg)
        .def_readwrite("noise_tilt_reading", &Options::noise_tilt_reading)
        .def_readwrite("seed", &Options::seed)
        .def_readwrite("element_offset_km", &Options::element_offset_km)
        .def_readwrite("element_epoch_lead_s", &Options::element_epoch_lead_s)
        .def_readwrite("orbit_epoch", &Options::orbit_epoch)
        .def_readwrite("density_factor", &Options::density_factor)
        .def_readwrite("tilt_initial", &Options::tilt_initial)
        .def_readwrite("tilt_moves", &Options::tilt_moves)
        .def_readwrite("gps_outlier_km", &Options::gps_outlier_km)
        .def_readwrite("sensor_lag_s", &Options::sensor_lag_s)
        .def_readwrite("sun_fov_tangent", &Options::sun_fov_tangent)
        .def_readwrite("horizon_surface", &Options::horizon_surface)
        .def_readwrite("horizon_height_km", &Options::horizon_height_km)
        .def_readwrite("store", &Options::store)
        .def_readwrite("faults", &Options::faults)
        .def_readwrite("raw_housekeeping", &Options::raw_housekeeping);
    // No argument here has a default, so Python callers pass an empty dir to get the data without
    // files, and likewise an empty across and a clock_window of 0 to placed for no change.
    m.def("simulate", &simulate, py::arg("options"), py::arg("dir"));
    m.def("placed", &placed, py::arg("options"), py::arg("across"), py::arg("clock_window"));
    m.def("element_set", &element_set, py::arg("path"));
    m.def("utc_time", &utc_time, py::arg("text"));
}

}  // namespace zuzivurez::python
