/*
 * Checks and reads the input files of a run, drives one Navigator over a telemetry file and judges
 * the resulting orbit. Frames come from read_frames, pass through navigate_frames, which fills one
 * NavigatedFile with line blocks, times, tilts and segments, and end as pixels in
 * geolocate_blocks. navigate_frames needs at least one frame in the file, and runs set-up, then
 * the segment loop, then geolocation. residual_rms and orbit_warning work from the residuals and
 * fit it stores, so they mean something only after it has run.
 */
#include "navigation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sys/stat.h>

#include "sibling/earth_time/constants.h"
#include "sibling/earth_time/daynum.h"
#include "orbit/orb_interp.h"
#include "sibling/text_io/regular_files.h"
#include "simulator/geometry.h"
#include "sibling/text_io/fortran_io.h"
#include "time/calendar.h"

namespace zuzivurez::tool {

// Stops at the first file that fails, so a second bad one shows up only once the first is put
// right. hs_cal.dat and elements.dat, which parameter_files also lists, are not tried here.
std::string unopenable_parameter_file(const ParameterDirs& dirs) {
    const std::pair<const std::string*, const char*> files[] = {
        {&dirs.navctl, "navctl.dat"}, {&dirs.navqc, "navqc.dat"}, {&dirs.orbctl, "orbctl.nl"}};
    for (const auto& [dir, name] : files) {
        if (dir->empty()) continue;
        const std::string path = (std::filesystem::path(*dir) / name).string();
        // Opened as set-up opens it, which refuses what is not a regular file.
        fio::RecordReader reader;
        if (!reader.open(path.c_str()))
            return path + " cannot be opened: it is missing, unreadable or not a regular file";
    }
    return {};
}

bool read_frames(const std::string& path, std::vector<navinput>& frames, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) {
        error = path + ": empty, no telemetry frames";
        return false;
    }
    // Only whole frames are accepted. With 1208-byte frames, 2416 bytes make two frames, while
    // 3000 bytes leave a remainder of 584 and are refused.
    if (size % sizeof(navinput) != 0) {
        error = path + ": truncated, " + std::to_string(size) + " bytes is not a multiple of the " +
                std::to_string(sizeof(navinput)) + "-byte frame";
        return false;
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    frames.resize(size / sizeof(navinput));
    const std::size_t got = std::fread(frames.data(), sizeof(navinput), frames.size(), in);
    std::fclose(in);
    // The size was taken before the file was opened, so the file may have shrunk since. The vector
    // keeps its full length with an unread tail, so callers must not use it after false.
    if (got != frames.size()) {
        error = path + ": read failed after " + std::to_string(got) + " frames";
        return false;
    }
    return true;
}

std::vector<std::string> parameter_files(const ParameterDirs& dirs) {
    std::vector<std::string> files;
    const std::pair<const std::string*, const char*> named[] = {{&dirs.navctl, "navctl.dat"},
                                                                {&dirs.navctl, "hs_cal.dat"},
                                                                {&dirs.navqc, "navqc.dat"},
                                                                {&dirs.orbctl, "orbctl.nl"},
                                                                {&dirs.elements, "elements.dat"}};
    for (const auto& [dir, name] : named)
        if (!dir->empty()) files.push_back(*dir + "/" + name);
    return files;
}

std::string output_over_input(const std::vector<std::string>& outputs,
                              const std::vector<std::string>& inputs) {
    for (const std::string& out : outputs)
        for (const std::string& in : inputs)
            if (sibling::same_file(out, in))
                return out + " is the input " + in + ": it would be overwritten";
    return {};
}

std::vector<float> even_scan_angles(int32_t n, float half_width) {
    std::vector<float> theta(static_cast<std::size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        // A single angle is the centre, which also avoids dividing by n - 1 = 0. For n = 5 and
        // half_width = 45 the step is 90 / 4, giving -45, -22.5, 0, 22.5 and 45. The sum is done
        // in double and rounded to float once.
        theta[static_cast<std::size_t>(k)] =
            n == 1 ? 0.0f
                   : static_cast<float>(-static_cast<double>(half_width) +
                                        2.0 * static_cast<double>(half_width) * k / (n - 1));
    }
    return theta;
}

void geolocate_blocks(const std::vector<navblk>& blocks, const std::vector<float>& theta,
                      PixelGrid& grid, const Surface* surface) {
    grid.theta = theta;
    if (surface == nullptr) {
        geolocate(blocks, theta, grid);
        return;
    }
    geolocate(blocks, theta, *surface, grid);
    grid.surface = surface->kind();
    grid.geoid_file = surface->geoid_file();
    grid.dem_file = surface->dem_file();
    if (!grid.dem_file.empty())
        grid.dem_heights = surface->dem_above_geoid() ? "geoid" : "ellipsoid";
}

namespace {

double julian_day(int32_t year, int32_t day) {
    double jd = 0.0;
    timing::yds2jul(year, day, 0.0, jd);
    return jd;
}

// Frames whose GPS solution set-up would look at: usable, of minor
// frame 1, with more than three satellites tracked.
int32_t gps_records(const std::vector<navinput>& frames) {
    int32_t n = 0;
    // A frame that passes all three tests adds 1. The integer division accepts mfword from 128 to
    // 255, and the satellite count has to be 4 or more.
    for (const navinput& f : frames)
        n += f.recflag == 0 && f.mfword / 128 == 1 && f.scdis[ZZ_SCDIS_GPSNSAT] > 3;
    return n;
}

// Every fix against the orbit table, in double precision.
std::vector<FixResidual> fix_residuals(const OrbitFit& fit, const orbdata& orb) {
    std::vector<FixResidual> out(fit.fixes.size());
    // Fix times count from the fit's day and table times from the table's own day. With fixes on
    // day 101 and a table of day 100, shift is 86400 and a fix at 10 s is looked up at 86410 s.
    const double shift = (julian_day(fit.year, fit.day) - julian_day(orb.iyorb, orb.idorb)) *
                         sibling::kSecondsPerDay;
    const bool fitted =
        fit.source == OrbitFit::Source::fitted || fit.source == OrbitFit::Source::failed_fit;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const GpsFix& f = fit.fixes[k];
        FixResidual& r = out[k];
        r.time = f.time;
        r.satellites = f.satellites;
        r.edited = fitted && !f.used;
        double pos[3], vel[3];
        r.in_table = orbit::orbit_state_at(orb, f.time + shift, pos, vel);
        // Outside the table the residual stays at zeros, which is not a perfect match: in_table
        // has to be tested before the distance is used.
        if (!r.in_table) continue;
        for (int c = 0; c < 3; ++c) r.earth_fixed[c] = f.position[c] - pos[c];
        // Radial out from the centre, cross-track along the orbit's
        // angular momentum, along-track completing the right-handed set.
        using simulator::cross, simulator::dot, simulator::unit;
        double up[3] = {pos[0], pos[1], pos[2]}, normal[3], along[3];
        unit(up);
        cross(pos, vel, normal);
        unit(normal);
        // Both factors are unit vectors at right angles, so along needs no scaling of its own.
        // With pos along x and vel along y, normal is z, and z cross x gives y, the direction of
        // flight.
        cross(normal, up, along);
        r.radial = dot(r.earth_fixed, up);
        r.cross = dot(r.earth_fixed, normal);
        r.along = dot(r.earth_fixed, along);
        r.distance = std::sqrt(dot(r.earth_fixed, r.earth_fixed));
    }
    return out;
}

}  // namespace

double residual_rms(const NavigatedFile& file) {
    double sum = 0.0;
    int n = 0;
    for (const FixResidual& r : file.residuals) {
        if (!r.in_table || r.edited) continue;
        sum += r.distance * r.distance;
        ++n;
    }
    // Distances of 0.3 and 0.4 km give sqrt(0.25 / 2), about 0.354 km. NaN rather than 0 keeps an
    // orbit with no usable fix from looking exact.
    return n > 0 ? std::sqrt(sum / n) : std::numeric_limits<double>::quiet_NaN();
}

const char* orbit_source_name(OrbitFit::Source source) {
    switch (source) {
    case OrbitFit::Source::fitted:
        return "fitted";
    case OrbitFit::Source::stored:
        return "stored elements without fit";
    case OrbitFit::Source::failed_fit:
        return "failed fit";
    case OrbitFit::Source::none:
        break;
    }
    return "none";
}

std::string orbit_warning(const NavigatedFile& file) {
    const OrbitFit& fit = file.orbit_fit;
    const std::size_t fixes = fit.fixes.size();
    char text[320];
    switch (fit.source) {
    case OrbitFit::Source::fitted:
    case OrbitFit::Source::none:
        return {};
    case OrbitFit::Source::failed_fit:
        std::snprintf(text, sizeof text,
                      "the orbit fit did not converge in %d iterations: the orbit is its "
                      "last estimate (%d of %zu GPS fixes, residual %.1f m RMS), nothing was "
                      "stored",
                      fit.iterations, fit.fixes_used, fixes, 1000.0 * residual_rms(file));
        return text;
    case OrbitFit::Source::stored:
        // Stored elements need no warning when the telemetry had no GPS solution to fit. Otherwise
        // the count of accepted fixes tells whether they were turned down at set-up or accepted
        // and then not fitted.
        if (file.gps_records == 0) return {};
        if (fixes == 0)
            std::snprintf(text, sizeof text,
                          "%d records carry GPS solutions but set-up accepted none (their "
                          "times, or the position-magnitude window pmaglm of orbctl.nl): the "
                          "orbit is the stored elements' without a fit",
                          file.gps_records);
        else
            std::snprintf(text, sizeof text,
                          "no fit to the %zu GPS fixes (fit = T in orbctl.nl, or fewer fixes "
                          "than nmin): the orbit is the stored elements' without a fit",
                          fixes);
        return text;
    }
    return {};
}

bool navigate_frames(NavigatedFile& file, const NavigateRequest& request) {
    auto report = [&](double fraction, const char* what) {
        if (request.progress != nullptr) request.progress(request.progress_sink, fraction, what);
    };
    NavigatorSettings settings;
    const std::pair<const char*, const std::string*> names[] = {
        {"NAVCTL", &request.dirs.navctl},
        {"NAVQC", &request.dirs.navqc},
        {"ORBCTL", &request.dirs.orbctl},
        {"ELEMENTS", &request.dirs.elements}};
    for (const auto& [name, dir] : names)
        if (!dir->empty()) settings.environment[name] = *dir;
    settings.on_message = request.on_message;
    report(0.0, "set-up");
    // Has to run before initnav, because the chosen elements are written to the directory handed
    // over as ELEMENTS. A failure is marked by -1, since initnav has not run to give a status.
    if (request.starting &&
        !choose_starting_elements(file.frames, *request.starting, request.dirs.elements,
                                  file.starting, file.starting_error, request.on_message)) {
        file.setup_status = -1;
        return false;
    }
    Navigator nav(std::move(settings));
    const std::span<const navinput> frames(file.frames);
    file.setup_status = nav.initnav(frames);
    nav.orbit_fit(file.orbit_fit);
    file.gps_records = gps_records(file.frames);
    // After a failed fit navigation goes on with setup_status still non-zero, so success has to be
    // read from the return value.
    const bool orbit_left = file.orbit_fit.source == OrbitFit::Source::failed_fit;
    if (file.setup_status != 0 && !orbit_left) return false;
    // Placed after set-up and ahead of both the copy into file.ctl and the first kivnav, so that
    // the segments use the replaced source and the outputs name it.
    if (request.attsel >= 0) nav.control().attsel = request.attsel;
    file.ctl = nav.control();
    file.qc = nav.quality();
    *file.orbit = nav.orbit();
    file.residuals = fix_residuals(file.orbit_fit, *file.orbit);

    file.gac = file.frames.front().dtype == ZZ_DTYPE_GAC;
    const std::size_t nper = file.gac ? ZZ_GAC_LINES_PER_FRAME : 1;
    // Lines are turned into whole frames, at least one, or the loop below would not advance. If a
    // frame held 5 lines, a request for 12 would give 12 / 5 = 2 frames, so 10 lines a segment.
    const std::size_t lines_wanted = std::max<std::size_t>(
        nper, static_cast<std::size_t>(std::clamp(request.segment_lines, 1, ZZ_MAX_LINES)));
    const std::size_t frames_per_segment = lines_wanted / nper;
    const std::size_t total_lines = frames.size() * nper;
    file.blocks.assign(total_lines, navblk{});
    file.tilt.assign(total_lines, std::numeric_limits<float>::quiet_NaN());
    file.time.assign(total_lines, std::numeric_limits<double>::quiet_NaN());
    file.segment_of_line.assign(total_lines, 0);
    file.segments.clear();

    bool have_epoch = false;
    double epoch_jd = 0.0;
    for (std::size_t first = 0; first < frames.size(); first += frames_per_segment) {
        const auto records =
            frames.subspan(first, std::min(frames_per_segment, frames.size() - first));
        SegmentResult seg;
        seg.first_line = static_cast<int32_t>(first * nper);
        Segment segment;
        nav.kivnav(records, std::span(file.blocks).subspan(first * nper, records.size() * nper),
                   *seg.tilt, segment);
        seg.nlines = static_cast<int32_t>(records.size() * nper);
        seg.xnode = segment.xnode;
        seg.tnode_ms = segment.tnode_ms;
        seg.time_ok = segment.time_ok;
        seg.ref_year = static_cast<int32_t>(segment.timref[0]);
        seg.ref_day = static_cast<int32_t>(segment.timref[1]);
        if (seg.time_ok) {
            // The first segment with good time sets the epoch, and later ones are expressed in it.
            // With an epoch on day 100, a segment of day 101 whose timref[2] is 30 gets base 86430
            // s, to which each line's time is added.
            if (!have_epoch) {
                file.epoch_year = seg.ref_year;
                file.epoch_day = seg.ref_day;
                epoch_jd = julian_day(seg.ref_year, seg.ref_day);
                have_epoch = true;
            }
            const double base =
                (julian_day(seg.ref_year, seg.ref_day) - epoch_jd) * sibling::kSecondsPerDay +
                segment.timref[2];
            const auto times = nav.line_times();
            for (int32_t l = 0; l < seg.nlines; ++l)
                file.time[static_cast<std::size_t>(seg.first_line + l)] =
                    base + times[static_cast<std::size_t>(l)];
        }
        for (int32_t l = 0; l < seg.nlines; ++l) {
            const auto at = static_cast<std::size_t>(seg.first_line + l);
            file.segment_of_line[at] = static_cast<int32_t>(file.segments.size());
            // The per-line tilt is written only when orbit and time were found.
            if (file.blocks[at].navflg[ZZ_FLAG_TIME] == 0 &&
                file.blocks[at].navflg[ZZ_FLAG_NO_ORBIT] == 0)
                file.tilt[at] = seg.tilt->tilt[l];
        }
        file.segments.push_back(std::move(seg));
        report(
            0.5 * static_cast<double>(first + records.size()) / static_cast<double>(frames.size()),
            "segments");
    }
    // With no good time at all the line times are all NaN, but the outputs still need a date to
    // count from, so the first frame lends its own.
    if (!have_epoch) {
        file.epoch_year = file.frames.front().iyear;
        file.epoch_day = file.frames.front().iday;
    }
    if (!request.scan_angles.empty()) {
        report(0.5, "geolocation");
        geolocate_blocks(file.blocks, request.scan_angles, file.pixels, request.surface);
    }
    report(1.0, "done");
    return true;
}

// The tests for a usable line are written as negated comparisons, so that a NaN also ends in
// unknown.
Light light_of(const navblk& b) {
    double p[3], nadir[3], sun[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = static_cast<double>(b.scpos[k]);
        nadir[k] = static_cast<double>(b.nadvec[k]);
        sun[k] = static_cast<double>(b.sundir[k]);
    }
    auto dot = [](const double(&u)[3], const double(&v)[3]) {
        return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    };
    // Words the library did not write keep zeros.
    if (!(dot(p, p) > 0.0) || !(std::fabs(dot(nadir, nadir) - 1.0) < 1e-3) ||
        !(std::fabs(dot(sun, sun) - 1.0) < 1e-3))
        return Light::unknown;
    // nadir points down, so a negative product means the sun stands above the local horizontal:
    // straight overhead gives -1.
    if (dot(nadir, sun) < 0.0) return Light::day;
    // Whether the line from the spacecraft toward the sun meets the WGS84
    // ellipsoid: in coordinates where the ellipsoid is a sphere.
    constexpr double a = sibling::kWgs84EquatorialRadius, stretch = a / sibling::kWgs84PolarRadius;
    // The direction is stretched along with the position, so that the line still meets the same
    // points of the earth. It is then no longer a unit vector, which is why dot(sun, sun) stays in
    // the test below.
    p[2] *= stretch;
    sun[2] *= stretch;
    // Points p + t * sun at distance a solve a quadratic whose quarter discriminant is tested
    // here; ps < 0 puts the earth ahead rather than behind. With p = (7000, 0, 0) km and sun =
    // (-1, 0, 0) it equals a * a, so shadow. With sun = (-0.1, 0.995, 0), ps * ps is 490000
    // against about 8.3 million, so night.
    const double ps = dot(p, sun);
    return ps < 0.0 && ps * ps - dot(sun, sun) * (dot(p, p) - a * a) >= 0.0 ? Light::shadow
                                                                            : Light::night;
}

}  // namespace zuzivurez::tool
