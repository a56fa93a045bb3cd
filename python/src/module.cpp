// The extension module behind the Python package: the navigator of the
// C++ interface on numpy buffers, with the library's records passed
// without copies, and the C layout of every record for the package's
// structured dtypes to be checked against.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "records.h"
#include "zuzivurez.hpp"

namespace py = pybind11;

namespace zuzivurez::python {
// Each adds its own bindings to the module object it is given and is called once, at the end of
// the module's initialisation below.
void add_simulator(py::module_& m);
void add_file_navigation(py::module_& m);
}  // namespace zuzivurez::python

namespace {

// A navigator that keeps the message lines of its last call, to give a
// failure the library's own words, and echoes them to standard output
// unless told to be quiet.
class PyNavigator {
public:
    // settings() runs before nav_ exists and captures this in the message handler, so the object
    // must stay at one address for its whole life. The mutex member ensures that by making the
    // class neither copyable nor movable.
    PyNavigator(std::map<std::string, std::string> environment, std::string debug_dir, bool echo)
        : echo_(echo), nav_(settings(std::move(environment), std::move(debug_dir))) {}

    int32_t initnav(const py::buffer& records) {
        const auto frames = zuzivurez::python::records_of<const navinput>(records, "records");
        // The buffer is examined above while the interpreter lock is still held. Locals are
        // destroyed in reverse order, so busy_ is released before the interpreter lock is taken
        // back; a thread never waits for the interpreter while it holds busy_.
        const py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> one_call(busy_);
        // Cleared only once busy_ is held, so a waiting call cannot wipe the lines of the one
        // still running.
        messages_.clear();
        return nav_.initnav(frames);
    }

    // Fills the caller's blocks and tilt buffers in place and returns only the line count and the
    // node crossing. Too few blocks make the library throw std::invalid_argument, which pybind11
    // raises as ValueError after unwinding has taken the interpreter lock back.
    std::tuple<int32_t, float, int32_t> kivnav(const py::buffer& records, const py::buffer& blocks,
                                               const py::buffer& tilt, float xnode,
                                               int32_t tnode_ms) {
        const auto frames = zuzivurez::python::records_of<const navinput>(records, "records");
        const auto out = zuzivurez::python::records_of<navblk>(blocks, "blocks");
        const auto tilt_record = zuzivurez::python::records_of<tiltblk>(tilt, "tilt");
        // Checked here because tilt_record[0] is used below without a further test; an empty
        // buffer would have no such element.
        if (tilt_record.size() != 1) throw py::value_error("tilt must be one tiltblk record");
        zuzivurez::Segment segment;
        // The crossing is input as well as output: when navigation does not reach it, the values
        // given here come back unchanged.
        segment.xnode = xnode;
        segment.tnode_ms = tnode_ms;
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> one_call(busy_);
            messages_.clear();
            nav_.kivnav(frames, out, tilt_record[0], segment);
        }
        return {segment.nlines, segment.xnode, segment.tnode_ms};
    }

    // The record's bytes inside the navigator, kept alive by the array.
    static py::array record_bytes(py::object self, const std::string& name) {
        // The cast gives a reference to the object that Python holds, not a copy, so the addresses
        // taken below belong to the live navigator.
        PyNavigator& me = self.cast<PyNavigator&>();
        void* data = nullptr;
        std::size_t size = 0;
        if (name == "navctl") {
            data = &me.nav_.control();
            size = sizeof(navctl);
        } else if (name == "navqc") {
            data = &me.nav_.quality();
            size = sizeof(navqc);
        } else if (name == "orbdata") {
            data = &me.nav_.orbit();
            size = sizeof(orbdata);
        } else {
            // Names match exactly, case included; any other raises ValueError.
            throw py::value_error("no record " + name);
        }
        // Because a base object is given, numpy uses the memory in place and leaves it writable: a
        // change made through the array is what the next kivnav reads. The plain byte type leaves
        // it to the package to lay its structured dtype over the bytes.
        return py::array(py::dtype("u1"), {static_cast<py::ssize_t>(size)}, data, self);
    }

    std::vector<std::string> messages() {
        // Waits here with the interpreter lock held until a running call ends. This cannot
        // deadlock, since initnav and kivnav give up busy_ before they ask for the interpreter
        // lock; keep that order when changing them.
        const std::lock_guard<std::mutex> one_call(busy_);
        return messages_;
    }

private:
    zuzivurez::NavigatorSettings settings(std::map<std::string, std::string> environment,
                                          std::string debug_dir) {
        zuzivurez::NavigatorSettings s;
        s.environment = std::move(environment);
        s.debug_directory = std::move(debug_dir);
        // The handler holds a bare pointer to this object and serves for as long as nav_ lives.
        s.on_message = [this](std::string_view line) { on_message(line); };
        return s;
    }

    // Runs on the thread of the call, without the interpreter lock.
    void on_message(std::string_view line) {
        // Takes no lock itself: initnav and kivnav already hold busy_ while the library sends
        // lines, and locking it again on the same thread would be undefined for std::mutex. No
        // Python object may be touched here.
        messages_.emplace_back(line);
        if (!echo_) return;
        ::flockfile(stdout);
        // Written by length, since a string_view need not end in a null character. The stream
        // stays locked from the text to the newline, so output of other threads cannot fall
        // between them.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        ::funlockfile(stdout);
    }

    bool echo_;
    // Calls of one navigator from several Python threads run one at a time.
    std::mutex busy_;
    std::vector<std::string> messages_;
    // Declared last, so it is built after the members its message handler uses and destroyed
    // before them.
    zuzivurez::Navigator nav_;
};

// Expects a local map called m. The key is the member's C spelling, so the package's dtype fields
// must be compared under the same names.
#define ZZ_MEMBER(record, member) m[#member] = offsetof(record, member)

// sizeof and member offsets of every record of the C interface.
py::dict layout() {
    py::dict d;
    // Stores a tuple of the size and a dict from member to offset. The map sorts by name, so the
    // dict's order is not the memory order: for navinput, dtype comes first although recflag is
    // entered first. Compare by name or sort by offset.
    auto record = [&](const char* name, std::size_t size, std::map<std::string, std::size_t> m) {
        d[name] = py::make_tuple(size, m);
    };
    {
        // Each record gets a fresh map in its own scope; navflg, for one, occurs in both navinput
        // and navblk with separate offsets.
        std::map<std::string, std::size_t> m;
        ZZ_MEMBER(navinput, recflag);
        ZZ_MEMBER(navinput, mfword);
        ZZ_MEMBER(navinput, dtype);
        ZZ_MEMBER(navinput, iyear);
        ZZ_MEMBER(navinput, iday);
        ZZ_MEMBER(navinput, msec);
        ZZ_MEMBER(navinput, scana);
        ZZ_MEMBER(navinput, scdis);
        ZZ_MEMBER(navinput, insana);
        ZZ_MEMBER(navinput, insdis);
        ZZ_MEMBER(navinput, navflg);
        // The size is passed besides the offsets because padding after the last member shows only
        // there.
        record("navinput", sizeof(navinput), m);
    }
    {
        std::map<std::string, std::size_t> m;
        ZZ_MEMBER(navblk, scpos);
        ZZ_MEMBER(navblk, nadvec);
        ZZ_MEMBER(navblk, sundir);
        ZZ_MEMBER(navblk, att);
        ZZ_MEMBER(navblk, smat);
        ZZ_MEMBER(navblk, coef);
        ZZ_MEMBER(navblk, navflg);
        record("navblk", sizeof(navblk), m);
    }
    {
        std::map<std::string, std::size_t> m;
        ZZ_MEMBER(tiltblk, tilt);
        ZZ_MEMBER(tiltblk, ntlts);
        ZZ_MEMBER(tiltblk, tltstate);
        ZZ_MEMBER(tiltblk, tltrange);
        record("tiltblk", sizeof(tiltblk), m);
    }
    {
        std::map<std::string, std::size_t> m;
        ZZ_MEMBER(navctl, attsel);
        ZZ_MEMBER(navctl, nyawit);
        ZZ_MEMBER(navctl, yawtol);
        ZZ_MEMBER(navctl, nfpear);
        ZZ_MEMBER(navctl, nskear);
        ZZ_MEMBER(navctl, nfpsun);
        ZZ_MEMBER(navctl, nsksun);
        ZZ_MEMBER(navctl, algnmat);
        ZZ_MEMBER(navctl, tiltaxis);
        ZZ_MEMBER(navctl, ctlres);
        ZZ_MEMBER(navctl, tiltfix);
        ZZ_MEMBER(navctl, sunmat);
        ZZ_MEMBER(navctl, sunscl);
        ZZ_MEMBER(navctl, sunbias);
        ZZ_MEMBER(navctl, hsmat);
        ZZ_MEMBER(navctl, hscone);
        ZZ_MEMBER(navctl, hsbias);
        ZZ_MEMBER(navctl, dbglvl);
        record("navctl", sizeof(navctl), m);
    }
    {
        std::map<std::string, std::size_t> m;
        ZZ_MEMBER(navqc, sunlim);
        ZZ_MEMBER(navqc, sundel);
        ZZ_MEMBER(navqc, hslim);
        ZZ_MEMBER(navqc, hsdel);
        ZZ_MEMBER(navqc, iyrmin);
        ZZ_MEMBER(navqc, iyrmax);
        ZZ_MEMBER(navqc, qcres);
        ZZ_MEMBER(navqc, attlim);
        ZZ_MEMBER(navqc, attdel);
        record("navqc", sizeof(navqc), m);
    }
    {
        std::map<std::string, std::size_t> m;
        ZZ_MEMBER(orbdata, orbtim);
        ZZ_MEMBER(orbdata, orbpos);
        ZZ_MEMBER(orbdata, orbvel);
        ZZ_MEMBER(orbdata, norb);
        ZZ_MEMBER(orbdata, iyorb);
        ZZ_MEMBER(orbdata, idorb);
        record("orbdata", sizeof(orbdata), m);
    }
    return d;
}

#undef ZZ_MEMBER

}  // namespace

// The name here must match the file name of the built extension, or Python finds no initialisation
// function on import.
PYBIND11_MODULE(_zuzivurez, m) {
    m.doc() = "Navigation of the scanning radiometer's scan lines (extension module)";
    m.def("layout", &layout, "sizeof and member offsets of every record of the C interface");
    // Limits and flag bits are taken from the C header at compile time, so the Python side need
    // not repeat their values.
    m.attr("MAX_LINES") = ZZ_MAX_LINES;
    m.attr("MAX_ORBIT") = ZZ_MAX_ORBIT;
    m.attr("MAX_TILT_RANGES") = ZZ_MAX_TILT_RANGES;
    m.attr("DTYPE_GAC") = ZZ_DTYPE_GAC;
    m.attr("GAC_LINES_PER_FRAME") = ZZ_GAC_LINES_PER_FRAME;
    m.attr("PIXEL_NAV_FAILED") = ZZ_PIXEL_NAV_FAILED;
    m.attr("PIXEL_MISSES_EARTH") = ZZ_PIXEL_MISSES_EARTH;
    m.attr("PIXEL_BAD_INPUT") = ZZ_PIXEL_BAD_INPUT;
    m.attr("PIXEL_ATTITUDE_DEGRADED") = ZZ_PIXEL_ATTITUDE_DEGRADED;
    m.attr("PIXEL_DEM_FALLBACK") = ZZ_PIXEL_DEM_FALLBACK;
    m.attr("PIXEL_LEFT_DEM") = ZZ_PIXEL_LEFT_DEM;

    py::class_<PyNavigator>(m, "Navigator")
        .def(py::init<std::map<std::string, std::string>, std::string, bool>(),
             py::arg("environment"), py::arg("debug_dir"), py::arg("echo"))
        .def("initnav", &PyNavigator::initnav, py::arg("records"))
        .def("kivnav", &PyNavigator::kivnav, py::arg("records"), py::arg("blocks"), py::arg("tilt"),
             py::arg("xnode"), py::arg("tnode_ms"))
        .def("record_bytes", &PyNavigator::record_bytes, py::arg("name"))
        .def_property_readonly("messages", &PyNavigator::messages);
    zuzivurez::python::add_simulator(m);
    // Adds navigate_file, geolocate, Surface and the other whole-file bindings to this same
    // module, so a class name used there must not be registered here too.
    zuzivurez::python::add_file_navigation(m);
}
