#include "navigate.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "commands.h"
#include "netcdf_output.h"
#include "orbit/orb_interp.h"
#include "orbit/read_gps.h"
#include "orbit/state.h"
#include "progress.h"
#include "time/calendar.h"

namespace zuzivurez::tool {
namespace {

bool complain(const std::string& text) {
    std::fprintf(stderr, "zuzivurez navigate: %s\n", text.c_str());
    return false;
}

// A file written whole or reported.
class OutFile {
public:
    OutFile(const std::string& path, const char* mode) : path_(path), f_(std::fopen(path.c_str(), mode)) {}
    ~OutFile() {
        if (f_ != nullptr) std::fclose(f_);
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    std::FILE* get() const { return f_; }
    bool close(std::string& error) {
        const bool ok = f_ != nullptr && std::ferror(f_) == 0 && std::fclose(f_) == 0;
        f_ = nullptr;
        if (!ok) error = path_ + ": cannot be written";
        return ok;
    }

private:
    std::string path_;
    std::FILE* f_;
};

bool write_binary(const NavigatedFile& file, const std::string& prefix, std::string& error) {
    OutFile blocks(prefix + ".navblk", "wb");
    if (blocks.get() != nullptr)
        std::fwrite(file.blocks.data(), sizeof(navblk), file.blocks.size(), blocks.get());
    if (!blocks.close(error)) return false;
    OutFile tilt(prefix + ".tiltblk", "wb");
    if (tilt.get() != nullptr)
        for (const SegmentResult& s : file.segments) std::fwrite(s.tilt.get(), sizeof(tiltblk), 1, tilt.get());
    return tilt.close(error);
}

void write_number(std::FILE* f, double v, const char* format) {
    if (std::isfinite(v))
        std::fprintf(f, format, v);
    else
        std::fputs(",nan", f);
}

bool write_lines_csv(const NavigatedFile& file, const PixelGrid& centre, const std::string& path,
                     std::string& error) {
    OutFile out(path, "w");
    std::FILE* f = out.get();
    if (f == nullptr) return out.close(error);
    std::fputs("line,year,day,sec,x_km,y_km,z_km,yaw_deg,roll_deg,pitch_deg,tilt_deg,"
               "node_lon_deg,node_ms,flag1,flag2,flag3,flag4,flag5,flag6,flag7,flag8,"
               "centre_lat_deg,centre_lon_deg\n",
               f);
    for (std::size_t l = 0; l < file.blocks.size(); ++l) {
        const navblk& b = file.blocks[l];
        const SegmentResult& seg = file.segments[static_cast<std::size_t>(file.segment_of_line[l])];
        int32_t year = file.epoch_year, day = file.epoch_day;
        double sec = 0.0;
        const double t = file.time[l];
        if (std::isfinite(t)) timing::ydsadd(year, day, sec, 0, t);
        std::fprintf(f, "%zu", l + 1);
        if (std::isfinite(t))
            std::fprintf(f, ",%d,%d,%.4f", year, day, sec);
        else
            std::fputs(",nan,nan,nan", f);
        for (int c = 0; c < 3; ++c) write_number(f, b.scpos[c], ",%.4f");
        for (int c = 0; c < 3; ++c) write_number(f, b.att[c], ",%.6f");
        write_number(f, file.tilt[l], ",%.4f");
        std::fprintf(f, ",%.4f,%d", static_cast<double>(seg.xnode), seg.tnode_ms);
        for (int k = 0; k < 8; ++k) std::fprintf(f, ",%d", b.navflg[k]);
        write_number(f, centre.lat[l], ",%.6f");
        write_number(f, centre.lon[l], ",%.6f");
        std::fputc('\n', f);
    }
    return out.close(error);
}

// GPS fixes of the file against the orbit set-up determined: the orbit
// fit's residuals, one row per fix.
bool write_gps_residuals(const NavigatedFile& file, const std::string& path, std::string& error) {
    auto fixes = std::make_unique<orbit::GpsFixes>();
    const orbit::OrbCtl defaults;
    orbit::read_gps(file.frames.data(), static_cast<int32_t>(file.frames.size()), file.qc,
                    defaults.gps_scal_p, defaults.pmaglm, *fixes);
    OutFile out(path, "w");
    std::FILE* f = out.get();
    if (f == nullptr) return out.close(error);
    std::fputs("fix,sec,satellites,dx_km,dy_km,dz_km,residual_m\n", f);
    const orbdata& orb = *file.orbit;
    double jd_fix = 0.0, jd_orb = 0.0;
    timing::yds2jul(fixes->year, fixes->day, 0.0, jd_fix);
    timing::yds2jul(orb.iyorb, orb.idorb, 0.0, jd_orb);
    const double shift = (jd_fix - jd_orb) * 86400.0;
    for (int32_t k = 0; k < fixes->ngps; ++k) {
        const double t = fixes->gpsec[k] + shift;
        int32_t i = 0;
        while (i + 2 < orb.norb && orb.orbtim[i + 1] <= t) ++i;
        if (orb.norb < 2 || t < orb.orbtim[0] || t > orb.orbtim[orb.norb - 1]) continue;
        float p1[3], v1[3], p2[3], v2[3], p[3], v[3];
        for (int c = 0; c < 3; ++c) {
            p1[c] = static_cast<float>(orb.orbpos[i][c]);
            v1[c] = static_cast<float>(orb.orbvel[i][c]);
            p2[c] = static_cast<float>(orb.orbpos[i + 1][c]);
            v2[c] = static_cast<float>(orb.orbvel[i + 1][c]);
        }
        orbit::intpos(orb.orbtim[i], p1, v1, orb.orbtim[i + 1], p2, v2, t, p, v);
        double d[3], r2 = 0.0;
        for (int c = 0; c < 3; ++c) {
            d[c] = fixes->gpsvec[k][c] - static_cast<double>(p[c]);
            r2 += d[c] * d[c];
        }
        std::fprintf(f, "%d,%.3f,%d,%.5f,%.5f,%.5f,%.2f\n", k + 1, fixes->gpsec[k], fixes->nsig[k],
                     d[0], d[1], d[2], 1000.0 * std::sqrt(r2));
    }
    return out.close(error);
}

// The directory an option names, or the environment's.
std::string dir_or_env(const std::string& given, const char* name) {
    if (!given.empty()) return given;
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

}  // namespace

std::string default_prefix(const std::string& frames) {
    std::filesystem::path p(frames);
    return (p.parent_path() / p.stem()).string();
}

bool run_navigate(const NavigateOptions& options, NavigateOutcome& outcome) {
    const auto start = std::chrono::steady_clock::now();
    ParameterDirs dirs{dir_or_env(options.dirs.navctl, "NAVCTL"),
                       dir_or_env(options.dirs.navqc, "NAVQC"),
                       dir_or_env(options.dirs.orbctl, "ORBCTL"),
                       dir_or_env(options.dirs.elements, "ELEMENTS")};
    const std::pair<const char*, const std::string*> needed[] = {
        {"NAVCTL", &dirs.navctl}, {"NAVQC", &dirs.navqc}, {"ORBCTL", &dirs.orbctl},
        {"ELEMENTS", &dirs.elements}};
    for (const auto& [name, dir] : needed) {
        if (dir->empty())
            return complain(std::string("no directory for ") + name +
                            ": set the variable or give --params DIR");
        if (!std::filesystem::is_directory(*dir))
            return complain(std::string(name) + " directory " + *dir + " does not exist");
    }
    std::vector<TruthLine> truth;
    std::string error;
    if (!options.truth.empty() && !read_truth(options.truth, truth, error)) return complain(error);

    NavigatedFile file;
    if (!read_frames(options.frames, file.frames, error)) return complain(error);
    apply_parameter_dirs(dirs);

    ProgressBar bar;
    NavigateRequest request;
    request.segment_lines = options.segment_lines;
    if (!options.netcdf.empty())
        request.scan_angles = even_scan_angles(options.pixels, options.half_swath);
    request.progress = &ProgressBar::report;
    request.progress_sink = &bar;
    if (!navigate_frames(file, request)) {
        bar.finish();
        return complain(options.frames + ": set-up failed with status " +
                        std::to_string(file.setup_status) + " (see the messages above)");
    }
    PixelGrid centre;
    geolocate_blocks(file.blocks, {0.0f}, centre);

    const std::string prefix =
        options.out_prefix.empty() ? default_prefix(options.frames) : options.out_prefix;
    bar.update(1.0, "writing");
    if (!write_binary(file, prefix, error) ||
        !write_lines_csv(file, centre, prefix + ".csv", error) ||
        !write_gps_residuals(file, prefix + ".gps.csv", error))
        return complain(error);
    if (!options.netcdf.empty() &&
        !write_netcdf(options.netcdf, file, {options.frames, dirs}, error))
        return complain(options.netcdf + ": " + error);
    bar.finish();

    outcome.lines = static_cast<int32_t>(file.blocks.size());
    if (!truth.empty()) {
        Comparison c;
        if (!compare_with_truth(file, centre.lat, centre.lon, truth, c, error))
            return complain(options.truth + ": " + error);
        outcome.comparison = c;
    }
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

void add_navigate_command(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "navigate", "Navigate a telemetry file: blocks, tilt records, per-line CSV, netCDF");
    cmd->footer(
        "Example:\n"
        "  zuzivurez navigate pass/frames.bin --params pass --netcdf pass/nav.nc "
        "--truth pass/truth.csv\n"
        "writes pass/frames.navblk, pass/frames.tiltblk, pass/frames.csv (one row per line),\n"
        "pass/frames.gps.csv (orbit-fit residuals) and pass/nav.nc, and prints the\n"
        "comparison with the truth.");
    auto opts = std::make_shared<NavigateOptions>();
    auto params = std::make_shared<std::string>();
    cmd->add_option("FRAMES", opts->frames, "File of 1208-byte navinput records")->required();
    cmd->add_option("--params", *params,
                    "Directory of navctl.dat, navqc.dat, orbctl.nl and elements.dat (sets all four)");
    cmd->add_option("--navctl", opts->dirs.navctl, "Directory of navctl.dat (default: $NAVCTL)");
    cmd->add_option("--navqc", opts->dirs.navqc, "Directory of navqc.dat (default: $NAVQC)");
    cmd->add_option("--orbctl", opts->dirs.orbctl, "Directory of orbctl.nl (default: $ORBCTL)");
    cmd->add_option("--elements", opts->dirs.elements,
                    "Directory of the elements store (default: $ELEMENTS)");
    cmd->add_option("--segment-lines", opts->segment_lines,
                    "Scan lines per segment, rounded down to whole frames")
        ->check(CLI::Range(1, ZZ_MAX_LINES))
        ->capture_default_str();
    cmd->add_option("--out", opts->out_prefix, "Prefix of the output files (default: FRAMES "
                                               "without its extension)");
    cmd->add_option("--netcdf", opts->netcdf, "Write a CF-1.10 netCDF-4 file");
    cmd->add_option("--pixels", opts->pixels, "Pixels per line in the netCDF file")
        ->check(CLI::Range(1, 8192))
        ->capture_default_str();
    cmd->add_option("--half-swath", opts->half_swath,
                    "Scan angle of the outermost pixels, degrees either side")
        ->check(CLI::Range(0.0f, 89.0f))
        ->capture_default_str();
    cmd->add_option("--truth", opts->truth, "The simulator's truth.csv: print the comparison");
    cmd->callback([opts, params] {
        NavigateOptions o = *opts;
        for (std::string* d : {&o.dirs.navctl, &o.dirs.navqc, &o.dirs.orbctl, &o.dirs.elements})
            if (d->empty()) *d = *params;
        NavigateOutcome outcome;
        if (!run_navigate(o, outcome)) throw CLI::RuntimeError(1);
        const std::string prefix = o.out_prefix.empty() ? default_prefix(o.frames) : o.out_prefix;
        std::printf(" %d lines navigated in %.2f s: %s.navblk, %s.tiltblk, %s.csv, %s.gps.csv%s%s\n",
                    outcome.lines, outcome.seconds, prefix.c_str(), prefix.c_str(), prefix.c_str(),
                    prefix.c_str(), o.netcdf.empty() ? "" : ", ", o.netcdf.c_str());
        if (outcome.comparison) print_comparison("Comparison with " + o.truth, *outcome.comparison);
    });
}

}  // namespace zuzivurez::tool
