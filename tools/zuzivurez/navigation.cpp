#include "navigation.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/stat.h>

#include "geometry/geolocate.h"
#include "sibling/earth_time/constants.h"
#include "time/calendar.h"
#include "zuzivurez.hpp"

namespace zuzivurez::tool {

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
    if (got != frames.size()) {
        error = path + ": read failed after " + std::to_string(got) + " frames";
        return false;
    }
    return true;
}

std::vector<float> even_scan_angles(int32_t n, float half_width) {
    std::vector<float> theta(static_cast<std::size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        theta[static_cast<std::size_t>(k)] =
            n == 1 ? 0.0f
                   : static_cast<float>(-static_cast<double>(half_width) +
                                        2.0 * static_cast<double>(half_width) * k / (n - 1));
    }
    return theta;
}

void geolocate_blocks(const std::vector<navblk>& blocks, const std::vector<float>& theta,
                      PixelGrid& grid, const NavigateRequest* request) {
    grid.theta = theta;
    const std::size_t n = blocks.size() * theta.size();
    for (auto* v : {&grid.lat, &grid.lon, &grid.senz, &grid.sena, &grid.solz, &grid.sola})
        v->resize(n);
    grid.flags.resize(n);
    const int32_t npix = static_cast<int32_t>(theta.size());
    // The library's earth constants, of this call alone: files may be
    // geolocated on several threads at once.
    const sibling::GConst earth;
    // In slices of lines, so that a long file shows its progress.
    constexpr std::size_t kSlice = 1000;
    for (std::size_t first = 0; first < blocks.size(); first += kSlice) {
        const int32_t count = static_cast<int32_t>(std::min(kSlice, blocks.size() - first));
        const std::size_t at = first * theta.size();
        geometry::geolocate_lines(earth, blocks.data() + first, count, theta.data(), npix,
                                  {grid.lat.data() + at, grid.lon.data() + at,
                                   grid.senz.data() + at, grid.sena.data() + at,
                                   grid.solz.data() + at, grid.sola.data() + at,
                                   grid.flags.data() + at});
        if (request != nullptr && request->progress != nullptr)
            request->progress(request->progress_sink,
                              0.5 + 0.5 * static_cast<double>(first + static_cast<std::size_t>(count)) /
                                        static_cast<double>(blocks.size()),
                              "geolocation");
    }
}

namespace {

double julian_day(int32_t year, int32_t day) {
    double jd = 0.0;
    timing::yds2jul(year, day, 0.0, jd);
    return jd;
}

NavigatorSettings navigator_settings(const NavigateRequest& request) {
    NavigatorSettings settings;
    const std::pair<const char*, const std::string*> names[] = {
        {"NAVCTL", &request.dirs.navctl}, {"NAVQC", &request.dirs.navqc},
        {"ORBCTL", &request.dirs.orbctl}, {"ELEMENTS", &request.dirs.elements}};
    for (const auto& [name, dir] : names)
        if (!dir->empty()) settings.environment[name] = *dir;
    settings.on_message = request.on_message;
    return settings;
}

}  // namespace

bool navigate_frames(NavigatedFile& file, const NavigateRequest& request) {
    auto report = [&](double fraction, const char* what) {
        if (request.progress != nullptr) request.progress(request.progress_sink, fraction, what);
    };
    Navigator nav(navigator_settings(request));
    const int32_t nrec = static_cast<int32_t>(file.frames.size());
    report(0.0, "set-up");
    file.setup_status = nav.initnav(file.frames);
    file.ctl = nav.control();
    file.qc = nav.quality();
    *file.orbit = nav.orbit();
    if (file.setup_status != 0) return false;

    file.gac = file.frames.front().dtype == ZZ_DTYPE_GAC;
    const int32_t nper = file.gac ? ZZ_GAC_LINES_PER_FRAME : 1;
    const int32_t lines_wanted = std::max(nper, std::min(request.segment_lines, ZZ_MAX_LINES));
    const int32_t frames_per_segment = lines_wanted / nper;
    const std::size_t total_lines = static_cast<std::size_t>(nrec) * static_cast<std::size_t>(nper);
    file.blocks.assign(total_lines, navblk{});
    file.tilt.assign(total_lines, std::numeric_limits<float>::quiet_NaN());
    file.time.assign(total_lines, std::numeric_limits<double>::quiet_NaN());
    file.segment_of_line.assign(total_lines, 0);
    file.segments.clear();

    bool have_epoch = false;
    double epoch_jd = 0.0;
    const std::span<const navinput> frames(file.frames);
    const std::span<navblk> blocks(file.blocks);
    for (int32_t first = 0; first < nrec; first += frames_per_segment) {
        const int32_t count = std::min(frames_per_segment, nrec - first);
        SegmentResult seg;
        seg.first_line = first * nper;
        seg.nlines = count * nper;
        Segment segment;
        nav.kivnav(frames.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(count)),
                   blocks.subspan(static_cast<std::size_t>(seg.first_line),
                                  static_cast<std::size_t>(seg.nlines)),
                   *seg.tilt, segment);
        seg.xnode = segment.xnode;
        seg.tnode_ms = segment.tnode_ms;
        seg.time_ok = segment.time_ok;
        seg.ref_year = static_cast<int32_t>(segment.timref[0]);
        seg.ref_day = static_cast<int32_t>(segment.timref[1]);
        if (seg.time_ok) {
            if (!have_epoch) {
                file.epoch_year = seg.ref_year;
                file.epoch_day = seg.ref_day;
                epoch_jd = julian_day(seg.ref_year, seg.ref_day);
                have_epoch = true;
            }
            const double base =
                (julian_day(seg.ref_year, seg.ref_day) - epoch_jd) * 86400.0 + segment.timref[2];
            const std::span<const double> times = nav.line_times();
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
        report(0.5 * static_cast<double>(first + count) / nrec, "segments");
    }
    if (!have_epoch) {
        file.epoch_year = file.frames.front().iyear;
        file.epoch_day = file.frames.front().iday;
    }
    if (!request.scan_angles.empty())
        geolocate_blocks(file.blocks, request.scan_angles, file.pixels, &request);
    report(1.0, "done");
    return true;
}

}  // namespace zuzivurez::tool
