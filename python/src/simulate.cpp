// The telemetry simulator for Python: the settings of a pass, and the
// frames and truth it makes, written to a folder as "zuzivurez simulate"
// writes them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "simulator/options.h"
#include "simulator/pass.h"

namespace py = pybind11;

namespace zuzivurez::python {
namespace {

using simulator::Options;

// The truth of every scan line as columns, for a pandas DataFrame.
py::dict truth_columns(const simulator::Pass& pass) {
    using Row = simulator::TruthRow;
    // Signed, as numpy shapes are, and cast back to an unsigned index for the vector. A pass
    // without truth rows gives columns of length zero.
    const auto n = static_cast<py::ssize_t>(pass.truth.size());
    // Lambdas without captures convert to plain function pointers, so one loop can fill all these
    // columns. The indices carry the meaning: ypr[0] goes out as yaw, ypr[1] as roll and ypr[2] as
    // pitch.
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
    // Kept apart from the reals so that these columns become int32 instead of double. They are
    // also inserted first, and as a Python dict keeps its insertion order, the columns start with
    // line, year and day.
    const std::pair<const char*, int (*)(const Row&)> integers[] = {
        {"line", [](const Row& r) { return r.line; }},
        {"year", [](const Row& r) { return r.year; }},
        {"day", [](const Row& r) { return r.day; }},
    };
    py::dict d;
    for (const auto& [name, get] : integers) {
        // A new array is needed on each turn, because d[name] stores a reference. One array shared
        // by the loop would leave every key showing the last column's values.
        py::array_t<int32_t> column(n);
        for (py::ssize_t k = 0; k < n; ++k)
            column.mutable_at(k) = get(pass.truth[static_cast<std::size_t>(k)]);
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
    // An empty string means the options are acceptable. The check comes before any work, so bad
    // settings raise ValueError, while a failure during the run raises RuntimeError further down.
    const std::string problem = simulator::check(o);
    if (!problem.empty()) throw py::value_error(problem);
    simulator::Pass pass;
    std::string error;
    bool ok = false;
    {
        // Only C++ objects are used until the block ends. The options are the caller's own object,
        // not a copy, so they must stay unchanged meanwhile.
        const py::gil_scoped_release unlocked;
        // The short circuit means that a failed simulation writes no files, and that an empty dir
        // counts as success without writing any.
        ok = simulator::simulate(o, pass, error) &&
             (dir.empty() || simulator::write_pass(o, pass, dir, error));
    }
    if (!ok) throw std::runtime_error(error);
    // Copies the frames, so the result outlives pass. Its length is the number of frames times
    // sizeof(navinput), and being a bytearray it can back a writable numpy array.
    py::bytearray frames(reinterpret_cast<const char*>(pass.frames.data()),
                         pass.frames.size() * sizeof(navinput));
    return py::make_tuple(frames, truth_columns(pass));
}

}  // namespace

void add_simulator(py::module_& m) {
    // The enums are registered before SimOptions so that the signatures of its mode and
    // attitude_source can show the Python type names. Their values are reached through the type,
    // as in SimMode.gac.
    py::enum_<simulator::Mode>(m, "SimMode")
        .value("gac", simulator::Mode::gac)
        .value("lac", simulator::Mode::lac);
    py::enum_<simulator::AttitudeSource>(m, "SimAttitudeSource")
        .value("reported", simulator::AttitudeSource::reported)
        .value("sensors", simulator::AttitudeSource::sensors);
    // Assigning a field only converts its type. Whether the values make sense together is decided
    // when simulate runs its check, so fields can be set in any order.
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
        .def_readwrite("element_epoch_lead_s", &Options::element_epoch_lead_s);
    // Neither argument has a default, so a caller who wants only the returned frames and truth
    // passes an empty string for dir.
    m.def("simulate", &simulate, py::arg("options"), py::arg("dir"));
}

}  // namespace zuzivurez::python
