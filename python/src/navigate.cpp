// A whole file navigated for Python, as the navigate command does it:
// set-up, every segment, the pixels of every line, and the netCDF file of
// the command when asked.  The results stay in C++ and are handed out as
// numpy arrays over them, without copies.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <span>
#include <stdexcept>
#include <variant>
#include <string>
#include <vector>

#include "records.h"
#include "zuzivurez.hpp"
#include "zuzivurez/deflated_chunks.h"
#include "zuzivurez/navigate.h"
#include "zuzivurez/navigation.h"
#include "zuzivurez/netcdf_output.h"

namespace py = pybind11;

namespace zuzivurez::python {
namespace {

// The navigated file and the messages of its run.
struct FileResult {
    tool::NavigatedFile file;
    std::vector<std::string> messages;
    std::string error;
};

// A base object for arrays over the result, keeping it alive.
py::capsule keeping(const std::shared_ptr<FileResult>& owner) {
    return py::capsule(new std::shared_ptr<FileResult>(owner),
                       [](void* p) { delete static_cast<std::shared_ptr<FileResult>*>(p); });
}

// An array over a vector of the result.
template <class T>
py::array view(const std::shared_ptr<FileResult>& owner, const std::vector<T>& v,
               std::vector<py::ssize_t> shape) {
    return py::array_t<T>(shape, v.data(), keeping(owner));
}

// Numbers of an attribute as netCDF4 reads them: one as a numpy scalar.
template <class T>
py::object numbers(const std::vector<T>& values) {
    py::array_t<T> array(static_cast<py::ssize_t>(values.size()), values.data());
    if (values.size() == 1) return array[py::int_(0)];
    return array;
}

// Attributes as netCDF4 reads them back: text as str, numbers as numpy
// arrays of the attribute's type (one value as a numpy scalar).
py::dict attributes(const std::vector<tool::NetcdfAttribute>& list) {
    py::dict d;
    for (const tool::NetcdfAttribute& a : list) {
        py::object value;
        if (const auto* text = std::get_if<std::string>(&a.value))
            value = py::str(*text);
        else if (const auto* real = std::get_if<double>(&a.value))
            value = py::float_(*real);
        else if (const auto* single = std::get_if<float>(&a.value))
            value = py::array_t<float>(1, single)[py::int_(0)];
        else if (const auto* ints = std::get_if<std::vector<int32_t>>(&a.value))
            value = numbers(*ints);
        else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&a.value))
            value = numbers(*bytes);
        d[py::str(a.name)] = value;
    }
    return d;
}

// The numpy type of a netCDF variable's values.
const char* dtype_name(tool::NetcdfType type) {
    switch (type) {
        case tool::NetcdfType::float64: return "float64";
        case tool::NetcdfType::float32: return "float32";
        case tool::NetcdfType::uint8: return "uint8";
        case tool::NetcdfType::string: return "object";
    }
    return "";
}

// Navigates the file at path with the parameter directories dirs
// (navctl, navqc, orbctl, elements: empty for the environment's), reading
// and writing the elements store in store_copy instead when it is set
// (the netCDF file still names dirs.elements).  With choose_start, the
// elements set-up starts from are chosen for the file into store_copy:
// from the store in start_store (empty: dirs.elements), the element file
// of the day in norad, or the file's GPS fixes (prefer_store: the store
// whenever set-up accepts it).  With netcdf set, writes the command's
// netCDF file there.  The result carries the file's variables and
// attributes as the netCDF file defines them.
py::dict navigate_file(const std::string& path, const tool::ParameterDirs& dirs,
                       const std::string& store_copy, std::vector<float> scan_angles,
                       int32_t segment_lines, const std::string& netcdf, bool echo,
                       bool choose_start, const std::string& start_store,
                       const std::string& norad, bool prefer_store, const Surface* surface) {
    auto result = std::make_shared<FileResult>();
    tool::NavigatedFile& file = result->file;
    bool ok = false;
    {
        const py::gil_scoped_release unlocked;
        tool::NavigateRequest request;
        request.segment_lines = segment_lines;
        request.scan_angles = std::move(scan_angles);
        request.dirs = dirs;
        request.surface = surface;
        if (!store_copy.empty()) request.dirs.elements = store_copy;
        if (choose_start)
            request.starting =
                tool::ElementChoice{start_store.empty() ? dirs.elements : start_store, norad,
                                    dirs.orbctl, dirs.navqc, prefer_store};
        request.on_message = [&result, echo](std::string_view line) {
            result->messages.emplace_back(line);
            if (echo) std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
        };
        if (!netcdf.empty()) {
            std::vector<std::string> inputs = tool::parameter_files(dirs);
            inputs.push_back(path);
            if (!store_copy.empty()) inputs.push_back(store_copy + "/elements.dat");
            result->error = tool::output_over_input({netcdf}, inputs);
        }
        ok = result->error.empty() && tool::read_frames(path, file.frames, result->error) &&
             tool::navigate_frames(file, request);
        if (ok && !netcdf.empty())
            ok = tool::write_netcdf_output(netcdf, file, {path, dirs, store_copy.empty()},
                                           result->error);
        if (echo) std::fflush(stdout);
    }
    py::dict d;
    d["ok"] = ok;
    d["setup_status"] = file.setup_status;
    d["error"] = file.starting_error.empty() ? result->error : file.starting_error;
    d["messages"] = result->messages;
    if (!ok) return d;
    const auto nlines = static_cast<py::ssize_t>(file.blocks.size());
    const auto npix = static_cast<py::ssize_t>(file.pixels.theta.size());
    d["blocks"] = py::array(py::dtype("u1"), {nlines * static_cast<py::ssize_t>(sizeof(navblk))},
                            reinterpret_cast<const uint8_t*>(file.blocks.data()), keeping(result));
    d["time"] = view(result, file.time, {nlines});
    d["tilt"] = view(result, file.tilt, {nlines});
    d["scan_angle"] = view(result, file.pixels.theta, {npix});
    const tool::PixelGrid& g = file.pixels;
    for (const tool::NetcdfVariable& v : tool::netcdf_variables())
        if (const auto* values = tool::pixel_values(g, v.name); values != nullptr)
            d[v.name] = npix > 0 ? view(result, *values, {nlines, npix})
                                 : py::array_t<float>({nlines, npix});
    d["pixel_flag"] =
        npix > 0 ? view(result, g.flags, {nlines, npix}) : py::array_t<int32_t>({nlines, npix});
    d["gac"] = file.gac;
    d["epoch_year"] = file.epoch_year;
    d["epoch_day"] = file.epoch_day;
    d["orbit_source"] = tool::orbit_source_name(file.orbit_fit.source);
    d["orbit_fixes_used"] = file.orbit_fit.fixes_used;
    d["orbit_residual_km"] = tool::residual_rms(file);
    d["orbit_warning"] = tool::orbit_warning(file);
    d["start_source"] = tool::starting_source_name(file.starting.source);
    d["start_age_days"] = file.starting.age_days;
    d["start_from"] = file.starting.from;
    d["attributes"] = attributes(tool::global_attributes(file, {path, dirs, store_copy.empty()}));
    py::list variables;
    for (const tool::NetcdfVariable& v : tool::netcdf_variables())
        variables.append(py::make_tuple(v.name, py::cast(tool::dimension_names(v.shape)),
                                        dtype_name(v.type),
                                        attributes(tool::variable_attributes(v, file))));
    d["variables"] = variables;
    d["xyz_labels"] = tool::xyz_labels();
    return d;
}

// The pixels of blocks at the scan angles theta, by the names of the
// netCDF variables, as arrays of shape (lines, pixels) over the vectors
// that geolocation filled.
py::dict geolocate(const py::buffer& blocks,
                   const py::array_t<float, py::array::c_style | py::array::forcecast>& theta,
                   const Surface* surface) {
    const auto lines = records_of<const navblk>(blocks, "blocks");
    auto g = std::make_shared<Geolocation>();
    {
        const py::gil_scoped_release unlocked;
        const std::span<const float> angles(theta.data(), static_cast<std::size_t>(theta.size()));
        if (surface != nullptr)
            zuzivurez::geolocate(lines, angles, *surface, *g);
        else
            zuzivurez::geolocate(lines, angles, *g);
    }
    const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(lines.size()), theta.size()};
    auto base = [&g] {
        return py::capsule(new std::shared_ptr<Geolocation>(g),
                           [](void* p) { delete static_cast<std::shared_ptr<Geolocation>*>(p); });
    };
    py::dict d;
    for (const tool::NetcdfVariable& v : tool::netcdf_variables())
        if (const auto* values = tool::pixel_values(*g, v.name); values != nullptr)
            d[v.name] = py::array_t<float>(shape, values->data(), base());
    d["pixel_flag"] = py::array_t<int32_t>(shape, g->flags.data(), base());
    return d;
}

}  // namespace

void add_file_navigation(py::module_& m) {
    py::class_<tool::ParameterDirs>(m, "ParameterDirs")
        .def(py::init<>())
        .def_readwrite("navctl", &tool::ParameterDirs::navctl)
        .def_readwrite("navqc", &tool::ParameterDirs::navqc)
        .def_readwrite("orbctl", &tool::ParameterDirs::orbctl)
        .def_readwrite("elements", &tool::ParameterDirs::elements);
    m.def("navigate_file", &navigate_file, py::arg("path"), py::arg("dirs"), py::arg("store_copy"),
          py::arg("scan_angles"), py::arg("segment_lines"), py::arg("netcdf"),
          py::arg("echo"), py::arg("choose_start") = false, py::arg("start_store") = "",
          py::arg("norad") = "", py::arg("prefer_store") = false, py::arg("surface") = nullptr);
    m.def("even_scan_angles", &tool::even_scan_angles, py::arg("n"), py::arg("half_width"));
    m.def("set_deflate_threads", &tool::set_deflate_threads, py::arg("threads"));
    m.def("geolocate", &geolocate, py::arg("blocks"), py::arg("theta"),
          py::arg("surface") = nullptr);
    // A surface's grids in memory, opened once for any number of files;
    // RuntimeError with the one line saying why it cannot be opened.
    py::class_<Surface>(m, "Surface")
        .def(py::init([](const std::string& name, const std::string& geoid,
                         const std::string& dem_heights) {
                 SurfaceSettings settings;
                 settings.name = name;
                 settings.geoid_file = geoid;
                 if (dem_heights == "geoid")
                     settings.dem_heights = SurfaceSettings::DemHeights::geoid;
                 else if (dem_heights == "ellipsoid")
                     settings.dem_heights = SurfaceSettings::DemHeights::ellipsoid;
                 else if (dem_heights != "stated")
                     throw std::invalid_argument(
                         "dem_heights must be 'stated', 'geoid' or 'ellipsoid', not '" +
                         dem_heights + "'");
                 return std::make_unique<Surface>(settings);
             }),
             py::arg("name"), py::arg("geoid") = "", py::arg("dem_heights") = "stated")
        .def_property_readonly("description", &Surface::description)
        .def_property_readonly("bytes", &Surface::bytes);
}

}  // namespace zuzivurez::python
