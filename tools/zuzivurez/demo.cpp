// "demo DIR": reads the control and quality-control files of DIR the way
// set-up does and shows every value read, member by member; then
// navigates a simulated pass along both attitude paths, the spacecraft's
// reported attitude and the sun sensors and horizon scanners, and shows
// how far each follows the simulator's truth.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "driver/context.h"
#include "driver/initnav.h"
#include "driver/kivnav.h"
#include "driver/params.h"
#include "sibling/text_io/fortran_io.h"
#include "simulator/geometry.h"
#include "simulator/pass.h"

namespace zuzivurez::tool {
namespace {

// Columns of the member label, e.g. "sunmat(1,2,3)".
constexpr std::size_t label_width = 16;

// The Fortran-style label of element k (from 0) of field.
void element_label(const driver::ParamField& field, int k, char (&label)[label_width]) {
    std::string text = field.name;
    const int dims = field.extent[2] > 1   ? 3
                     : field.extent[1] > 1 ? 2
                     : field.extent[0] > 1 ? 1
                                           : 0;
    for (int d = 0; d < dims; ++d) {
        text += d == 0 ? "(" : ",";
        text += std::to_string(k % field.extent[d] + 1);
        k /= field.extent[d];
    }
    if (dims > 0) text += ")";
    fio::set_padded(label, label_width, text);
}

void show(std::string_view title, std::span<const driver::ParamField> fields,
          const unsigned char* record) {
    fio::message(title);
    char label[label_width];
    for (const auto& field : fields) {
        for (int k = 0; k < field.count(); ++k) {
            element_label(field, k, label);
            const std::string_view name(label, label_width);
            const unsigned char* word = record + field.offset + 4 * k;
            if (field.kind == driver::ParamField::Kind::integer) {
                int32_t v;
                std::memcpy(&v, word, sizeof v);
                fio::write(stdout, "(2x,a,i12)", {name, v});
            } else {
                float v;
                std::memcpy(&v, word, sizeof v);
                fio::write(stdout, "(2x,a,f12.4)", {name, v});
            }
        }
    }
}

// How closely one path's blocks follow the truth: lines navigated without
// flag 1 or 5, RMS yaw, roll and pitch errors over them (degrees) and the
// RMS miss of the centre pixel on the ellipsoid (metres).
struct PathFigures {
    int lines = 0, good = 0;
    double rms[3] = {0, 0, 0};
    double pixel_m = 0.0;
};

// Where the ray p + s d first meets the ellipsoid x^2 + y^2 + rd z^2 = re^2.
double ray_to_ellipsoid(const double p[3], const double d[3], double rd, double re) {
    const double a = d[0] * d[0] + d[1] * d[1] + rd * d[2] * d[2];
    const double b = 2.0 * (p[0] * d[0] + p[1] * d[1] + rd * p[2] * d[2]);
    const double c = p[0] * p[0] + p[1] * p[1] + rd * p[2] * p[2] - re * re;
    return (-b - std::sqrt(b * b - 4.0 * a * c)) / (2.0 * a);
}

PathFigures compare(const std::vector<navblk>& blocks, int32_t nlines,
                    const std::vector<simulator::TruthRow>& truth, const sibling::GConst& g) {
    PathFigures f;
    f.lines = nlines;
    double sum[3] = {0, 0, 0}, pixel = 0.0;
    const double rd = 1.0 / g.flatfac;
    for (int32_t j = 0; j < nlines; ++j) {
        const navblk& b = blocks[static_cast<std::size_t>(j)];
        const simulator::TruthRow& t = truth[static_cast<std::size_t>(j)];
        if (b.navflg[ZZ_FLAG_FAILED] != 0 || b.navflg[ZZ_FLAG_ATTITUDE] != 0) continue;
        ++f.good;
        for (int k = 0; k < 3; ++k) {
            const double e = static_cast<double>(b.att[k]) - t.ypr[k];
            sum[k] += e * e;
        }
        // The centre pixel looks along sensor axis 1.
        simulator::Mat3 frame, att, body;
        simulator::orbit_frame(t.ef, t.ef + 3, frame);
        simulator::attitude_matrix(t.ypr, att);
        simulator::mat_mul(att, frame, body);
        const double p[3] = {b.scpos[0], b.scpos[1], b.scpos[2]};
        const double look[3] = {b.smat[0], b.smat[3], b.smat[6]};
        const double s = ray_to_ellipsoid(p, look, rd, g.re);
        const double ts = ray_to_ellipsoid(t.ef, body[0], rd, g.re);
        double miss = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double d = (p[c] + s * look[c]) - (t.ef[c] + ts * body[0][c]);
            miss += d * d;
        }
        pixel += miss;
    }
    for (int k = 0; k < 3; ++k) f.rms[k] = f.good > 0 ? std::sqrt(sum[k] / f.good) : 0.0;
    f.pixel_m = f.good > 0 ? 1000.0 * std::sqrt(pixel / f.good) : 0.0;
    return f;
}

// A ten-minute GAC pass with the simulator's default noise, navigated
// once along each attitude path, from the parameter files the simulator
// writes for it (in a scratch folder that is removed afterwards).
int run_both_paths() {
    simulator::Options o;
    o.duration = 600.0;
    o.latitude_argument_deg = 200.0;
    o.attitude_source = simulator::AttitudeSource::sensors;
    o.attitude_bias_deg = {0.1, -0.2, 0.15};
    o.attitude_amplitude_deg = {0.02, 0.02, 0.02};
    o.attitude_period_s = {3000.0, 3000.0, 3000.0};
    simulator::Pass pass;
    std::string error;
    std::string pattern = (std::filesystem::temp_directory_path() / "zuzivurez_demo_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "zuzivurez demo: no scratch folder for the simulated pass\n";
        return 1;
    }
    const std::string scratch = pattern;
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup{scratch};
    if (!simulator::simulate(o, pass, error) || !simulator::write_pass(o, pass, scratch, error)) {
        std::cerr << "zuzivurez demo: " << error << "\n";
        return 1;
    }
    for (const char* name : {"NAVCTL", "NAVQC", "ORBCTL", "ELEMENTS"}) setenv(name, scratch.c_str(), 1);

    fio::message("");
    fio::message(" Both attitude paths on a simulated ten-minute GAC pass:");
    auto ctx = make_context();
    navctl ctl{};
    navqc qc{};
    auto orb = std::make_unique<orbdata>();
    int32_t ier = 0;
    const auto nrec = static_cast<int32_t>(pass.frames.size());
    driver::initnav(*ctx, pass.frames.data(), nrec, ctl, qc, *orb, ier);
    if (ier != 0) {
        std::cerr << "zuzivurez demo: set-up of the simulated pass failed (see above)\n";
        return 1;
    }
    std::vector<navblk> blocks(ZZ_MAX_LINES);
    auto tilt = std::make_unique<tiltblk>();
    PathFigures figures[2];
    for (int path = 0; path < 2; ++path) {
        ctl.attsel = path;
        int32_t nlines = 0, tnode_ms = 0;
        float xnode = 0.0f;
        driver::kivnav(*ctx, qc, ctl, pass.frames.data(), nrec, *orb, nlines, blocks.data(), *tilt,
                       xnode, tnode_ms);
        figures[path] = compare(blocks, nlines, pass.truth, ctx->gconst);
    }
    fio::message("");
    fio::message("  attitude path          lines   good  yaw rms roll rms pitch rms  pixel rms");
    fio::message("                                        (deg)    (deg)     (deg)        (m)");
    const char* names[2] = {"reported attitude", "sun and horizon"};
    for (int path = 0; path < 2; ++path) {
        const PathFigures& f = figures[path];
        char label[20];
        fio::set_padded(label, sizeof label, names[path]);
        fio::write(stdout, "(2x,a,2i7,2f9.5,f10.5,f11.1)",
                   {std::string_view(label, sizeof label), f.lines, f.good, f.rms[0], f.rms[1],
                    f.rms[2], f.pixel_m});
    }
    return 0;
}

int run_demo(const std::string& dir) {
    setenv("NAVCTL", dir.c_str(), 1);
    setenv("NAVQC", dir.c_str(), 1);
    navctl ctl{};
    navqc qc{};
    int32_t ier = 0;
    driver::readctl(ctl, ier);
    if (ier == 0) driver::readqc(qc, ier);
    if (ier != 0) {
        std::cerr << "zuzivurez demo: the parameter files in " << dir
                  << " could not be read (see the message above)\n";
        return 1;
    }
    show(" Control parameters (navctl.dat):", driver::navctl_fields(),
         reinterpret_cast<const unsigned char*>(&ctl));
    fio::message("");
    show(" Quality-control limits (navqc.dat):", driver::navqc_fields(),
         reinterpret_cast<const unsigned char*>(&qc));
    return run_both_paths();
}

}  // namespace

void add_demo_command(CLI::App& app) {
    auto* demo = app.add_subcommand("demo", "Show the library at work on the sample data");
    auto dir = std::make_shared<std::string>();
    demo->add_option("DIR", *dir, "Directory holding navctl.dat and navqc.dat")->required();
    demo->callback([dir] {
        if (const int status = run_demo(*dir); status != 0) throw CLI::RuntimeError(status);
    });
}

}  // namespace zuzivurez::tool
