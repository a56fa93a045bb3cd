/*
 * Turns files of telemetry frames into navigation outputs and registers the subcommand that does
 * it. The command callback sends a single file straight to run_navigate, and several files to
 * navigate_files, which calls run_navigate for them from worker threads. run_navigate checks
 * directories and file names first, then reads and navigates the frames and passes the resulting
 * NavigatedFile to the writers, which commit their files one after another. Reasons for failure
 * come back through an error string into NavigateOutcome, whose written flag is separate from the
 * return value. The threads of a batch share the reports and a print cursor, which keeps standard
 * output in command-line order.
 */
#include "navigate.h"

#include <hdf5.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "api/batch.h"
#include "commands.h"
#include "netcdf_output.h"
#include "progress.h"
#include "sibling/text_io/regular_files.h"
#include "temp_folder.h"
#include "time/calendar.h"

namespace zuzivurez::tool {
namespace {

// The whole line goes out in one fprintf call, which locks the stream, so messages from several
// batch threads do not mix within a line.
void report_failure(const std::string& text) {
    std::fprintf(stderr, "zuzivurez navigate: %s\n", text.c_str());
}

void report_warning(const std::string& text) {
    std::fprintf(stderr, "zuzivurez navigate: warning: %s\n", text.c_str());
}

// A file written whole under its name, or reported and not there.
class OutFile {
public:
    explicit OutFile(const std::string& path) : file_(path) {}
    // The writers take a null stream as a failed open and go on to close, which has to supply the
    // reason.
    std::FILE* get() { return file_.stream(); }
    // The writers do not look at what fwrite and fprintf return, so they depend on commit to
    // report a failed write.
    bool close(std::string& error) { return file_.commit(error); }

private:
    sibling::ReplacedFile file_;
};

// Both files are raw memory images of their structs, so their layout follows the struct
// definitions and the byte order of the machine. The first file is committed before the second is
// begun: a failure in the tilt file leaves the new .navblk in place.
bool write_binary(const NavigatedFile& file, const std::string& prefix, std::string& error) {
    OutFile blocks(prefix + ".navblk");
    if (blocks.get() != nullptr)
        std::fwrite(file.blocks.data(), sizeof(navblk), file.blocks.size(), blocks.get());
    if (!blocks.close(error)) return false;
    OutFile tilt(prefix + ".tiltblk");
    if (tilt.get() != nullptr)
        for (const SegmentResult& s : file.segments)
            std::fwrite(s.tilt.get(), sizeof(tiltblk), 1, tilt.get());
    return tilt.close(error);
}

// The format must take exactly one double and start with its own comma, because the other branch
// writes ",nan" with one. Infinities also come out as nan, and the column count of the row stays
// the same.
void write_number(std::FILE* f, double v, const char* format) {
    if (std::isfinite(v))
        std::fprintf(f, format, v);
    else
        std::fputs(",nan", f);
}

// Blocks, segment_of_line, time, tilt and the centre grid are parallel arrays indexed by line, so
// each needs at least as many entries as there are blocks. centre must hold one pixel per line, or
// centre.lat[l] would belong to another line.
bool write_lines_csv(const NavigatedFile& file, const PixelGrid& centre, const std::string& path,
                     std::string& error) {
    OutFile out(path);
    std::FILE* f = out.get();
    if (f == nullptr) return out.close(error);
    std::fputs(
        "line,year,day,sec,x_km,y_km,z_km,yaw_deg,roll_deg,pitch_deg,tilt_deg,"
        "node_lon_deg,node_ms,flag1,flag2,flag3,flag4,flag5,flag6,flag7,flag8,"
        "centre_lat_deg,centre_lon_deg\n",
        f);
    for (std::size_t l = 0; l < file.blocks.size(); ++l) {
        const navblk& b = file.blocks[l];
        const SegmentResult& seg = file.segments[static_cast<std::size_t>(file.segment_of_line[l])];
        // ydsadd changes its date arguments in place, so every line starts again from the epoch
        // day with zero seconds before its own offset is added.
        int32_t year = file.epoch_year, day = file.epoch_day;
        double sec = 0.0;
        const double t = file.time[l];
        if (std::isfinite(t)) timing::ydsadd(year, day, sec, 0, t);
        // Lines count from 1 in the CSV, while the arrays and the .navblk records count from 0.
        std::fprintf(f, "%zu", l + 1);
        // A line without a finite time keeps its row, with nan in the three time columns, so rows
        // still match block records one to one.
        if (std::isfinite(t))
            std::fprintf(f, ",%d,%d,%.4f", year, day, sec);
        else
            std::fputs(",nan,nan,nan", f);
        for (int c = 0; c < 3; ++c) write_number(f, static_cast<double>(b.scpos[c]), ",%.4f");
        // att is written in index order under the header's yaw, roll and pitch; the header and
        // these loops must change together.
        for (int c = 0; c < 3; ++c) write_number(f, static_cast<double>(b.att[c]), ",%.6f");
        write_number(f, static_cast<double>(file.tilt[l]), ",%.4f");
        // The node longitude and time belong to the segment and are repeated on each of its lines.
        std::fprintf(f, ",%.4f,%d", static_cast<double>(seg.xnode), seg.tnode_ms);
        for (int k = 0; k < 8; ++k) std::fprintf(f, ",%d", b.navflg[k]);
        write_number(f, static_cast<double>(centre.lat[l]), ",%.6f");
        write_number(f, static_cast<double>(centre.lon[l]), ",%.6f");
        std::fputc('\n', f);
    }
    return out.close(error);
}

// The GPS fixes set-up accepted against the orbit it determined: the
// orbit fit's residuals, one row per fix, and the fixes the fit left out.
bool write_gps_residuals(const NavigatedFile& file, const std::string& path, std::string& error) {
    OutFile out(path);
    std::FILE* f = out.get();
    if (f == nullptr) return out.close(error);
    std::fputs("fix,sec,satellites,edited,dx_km,dy_km,dz_km,along_m,cross_m,radial_m,residual_m\n",
               f);
    for (std::size_t k = 0; k < file.residuals.size(); ++k) {
        const FixResidual& r = file.residuals[k];
        // Skipped fixes still use up a number: if the second of three is not in the table, the
        // rows are numbered 1 and 3.
        if (!r.in_table) continue;
        // The earth-fixed differences stay in kilometres, while the orbit-frame ones are scaled to
        // metres: an along value of 0.0125 is printed as 12.500.
        std::fprintf(f, "%zu,%.3f,%d,%d,%.6f,%.6f,%.6f,%.3f,%.3f,%.3f,%.3f\n", k + 1, r.time,
                     r.satellites, r.edited ? 1 : 0, r.earth_fixed[0], r.earth_fixed[1],
                     r.earth_fixed[2], 1000.0 * r.along, 1000.0 * r.cross, 1000.0 * r.radial,
                     1000.0 * r.distance);
    }
    return out.close(error);
}

// How set-up determined the orbit, one row.
bool write_orbit_summary(const NavigatedFile& file, const std::string& path, std::string& error) {
    OutFile out(path);
    std::FILE* f = out.get();
    if (f == nullptr) return out.close(error);
    const OrbitFit& fit = file.orbit_fit;
    std::fputs(
        "orbit_source,gps_records,gps_fixes,fixes_used,iterations,residual_rms_m,"
        "elements_source,elements_age_days\n",
        f);
    std::fprintf(f, "%s,%d,%zu,%d,%d", orbit_source_name(fit.source), file.gps_records,
                 fit.fixes.size(), fit.fixes_used, fit.iterations);
    write_number(f, 1000.0 * residual_rms(file), ",%.3f");
    // With no chosen starting elements the age has no meaning, so it is written as nan instead of
    // the stored number.
    const bool chosen = file.starting.source != StartingElements::Source::none;
    std::fprintf(f, ",%s", starting_source_name(file.starting.source));
    write_number(f, chosen ? file.starting.age_days : std::nan(""), ",%.4f");
    std::fputc('\n', f);
    return out.close(error);
}

// The extensions of the files a run writes beside its prefix.
constexpr const char* kPrefixOutputs[] = {".navblk", ".tiltblk", ".csv", ".gps.csv", ".orbit.csv"};

// The directory an option names, or the environment's.
std::string dir_or_env(const std::string& given, const char* name) {
    // The option wins over the variable. An unset variable gives an empty string, since a
    // std::string must not be built from a null pointer, and callers read empty as "not given".
    if (!given.empty()) return given;
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

}  // namespace

// HDF5 heeds H5dont_atexit only before the library is initialised, hence its place ahead of the
// writing. The static makes the call run once, however many batch threads arrive here together.
bool write_netcdf_output(const std::string& path, const NavigatedFile& file,
                         const NetcdfSources& sources, std::string& error, Progress progress,
                         void* progress_sink) {
    // HDF5's own clean-up at exit closes again a file whose writes failed
    // and crashes; every file is closed here whatever happens.
    static const bool no_cleanup_at_exit = H5dont_atexit() >= 0;
    (void)no_cleanup_at_exit;
    sibling::ReplacedFile out(path);
    if (!out.ok()) {
        error = out.error();
        return false;
    }
    // The data goes to the temporary name, so a failed write never reaches commit, and messages
    // from write_netcdf may mention that name.
    if (write_netcdf(out.temporary_path(), file, sources, error, progress, progress_sink))
        return out.commit(error);
    // Said of the file the user named, once.
    for (std::size_t at; (at = error.find(out.temporary_path())) != std::string::npos;)
        error.replace(at, out.temporary_path().size(), path);
    // rfind with position 0 tests only the start of the text, so the path is added just where the
    // message does not already begin with it: "disk full" becomes "nav.nc: disk full".
    if (error.rfind(path, 0) != 0) error = path + ": " + error;
    return false;
}

// Only the last extension goes: "pass/frames.bin" gives "pass/frames", and "pass/a.b.bin" gives
// "pass/a.b". A bare "frames.bin" gives "frames", with no folder in front.
std::string default_prefix(const std::string& frames) {
    std::filesystem::path p(frames);
    return (p.parent_path() / p.stem()).string();
}

// False does not always mean that there are no outputs. A failed comparison or a degraded orbit
// under strict returns false with outcome.written already true, so callers must look at both.
bool run_navigate(const NavigateOptions& options, NavigateOutcome& outcome) {
    // Prints the reason at once and keeps it in the outcome; returning false lets each check end
    // the run in one statement.
    auto complain = [&](const std::string& text) {
        report_failure(text);
        outcome.error = text;
        return false;
    };
    // A steady clock keeps the measured time right when the system clock is set during the run.
    const auto start = std::chrono::steady_clock::now();
    ParameterDirs dirs{
        dir_or_env(options.dirs.navctl, "NAVCTL"), dir_or_env(options.dirs.navqc, "NAVQC"),
        dir_or_env(options.dirs.orbctl, "ORBCTL"), dir_or_env(options.dirs.elements, "ELEMENTS")};
    const std::pair<const char*, const std::string*> needed[] = {{"NAVCTL", &dirs.navctl},
                                                                 {"NAVQC", &dirs.navqc},
                                                                 {"ORBCTL", &dirs.orbctl},
                                                                 {"ELEMENTS", &dirs.elements}};
    for (const auto& [name, dir] : needed) {
        // Tested ahead of the file system, so that a missing setting is answered with how to
        // supply it.
        if (dir->empty())
            return complain(std::string("no directory for ") + name +
                            ": set the variable or give --params DIR");
        // The error_code overload reports a file system error here, with the directory's name,
        // instead of throwing it.
        std::error_code ec;
        if (!std::filesystem::is_directory(*dir, ec))
            return complain(std::string(name) + " directory " + *dir +
                            (ec ? ": " + ec.message() : " does not exist"));
    }
    const std::string prefix =
        options.out_prefix.empty() ? default_prefix(options.frames) : options.out_prefix;
    std::vector<std::string> outputs, inputs = parameter_files(dirs);
    for (const char* ext : kPrefixOutputs) outputs.push_back(prefix + ext);
    if (!options.netcdf.empty()) outputs.push_back(options.netcdf);
    inputs.push_back(options.frames);
    if (!options.truth.empty()) inputs.push_back(options.truth);
    // This runs before anything is opened for writing, so a clash leaves the inputs intact. A
    // frames file named pass/frames.navblk, for example, has the default prefix pass/frames, and
    // the block output would land on the input itself.
    if (const std::string clash = output_over_input(outputs, inputs); !clash.empty())
        return complain(clash);
    std::vector<TruthLine> truth;
    std::string error;
    // The truth is read before the navigation so that an unreadable file ends the run before any
    // output is written.
    if (!options.truth.empty() && !read_truth(options.truth, truth, error)) return complain(error);

    // The optional lets the surface be built inside the try block and outlive it; the request
    // keeps a pointer into it during navigation.
    std::optional<Surface> surface;
    try {
        surface.emplace(options.surface);
    } catch (const std::runtime_error& e) {
        return complain(std::string("surface ") + options.surface.name + ": " + e.what());
    }
    NavigatedFile file;
    if (!read_frames(options.frames, file.frames, error)) return complain(error);
    // The request and the netCDF writer receive the bar as a bare pointer, so it has to live until
    // both are done.
    ProgressBar bar;
    NavigateRequest request;
    request.dirs = dirs;
    // Only the request is redirected to the copy. dirs keeps the user's directory, which the
    // element choice, the messages and the netCDF sources go on using.
    if (!options.store_copy.empty()) request.dirs.elements = options.store_copy;
    if (options.choose_start)
        request.starting = ElementChoice{dirs.elements, dir_or_env(options.norad, "NORAD"),
                                         dirs.orbctl, dirs.navqc, false};
    request.segment_lines = options.segment_lines;
    request.attsel = options.attitude;
    request.surface = &*surface;
    request.on_message = options.on_message;
    // The pixel angles serve the netCDF file alone; the CSV's centre positions are computed
    // separately below.
    if (!options.netcdf.empty())
        request.scan_angles = even_scan_angles(options.pixels, options.half_swath);
    const Progress progress = options.progress ? &ProgressBar::report : nullptr;
    request.progress = progress;
    request.progress_sink = &bar;
    if (!navigate_frames(file, request)) {
        bar.finish();
        // A failure to find starting elements has its own text and comes first. Otherwise the
        // status is reported, with a parameter file that cannot be opened named as the likely
        // cause if there is one.
        if (!file.starting_error.empty())
            return complain(options.frames + ": " + file.starting_error);
        const std::string unopenable = unopenable_parameter_file(dirs);
        return complain(options.frames + ": set-up failed with status " +
                        std::to_string(file.setup_status) +
                        (unopenable.empty() ? " (see the messages above)" : ": " + unopenable));
    }
    outcome.starting = file.starting;
    // A degraded orbit does not stop the run here. The text is kept with the file's name in front,
    // and the strict check at the end uses it again.
    if (const std::string w = orbit_warning(file); !w.empty()) {
        outcome.orbit_warning = options.frames + ": " + w;
        report_warning(outcome.orbit_warning);
    }
    PixelGrid centre;
    // A single scan angle of zero gives one pixel per line, which is what lets write_lines_csv
    // index the grid by line.
    geolocate_blocks(file.blocks, {0.0f}, centre);

    bar.update(1.0, "writing");
    // The chain stops at the first writer that fails; files committed before it remain.
    if (!write_binary(file, prefix, error) ||
        !write_lines_csv(file, centre, prefix + ".csv", error) ||
        !write_gps_residuals(file, prefix + ".gps.csv", error) ||
        !write_orbit_summary(file, prefix + ".orbit.csv", error))
        return complain(error);
    if (!options.netcdf.empty() &&
        !write_netcdf_output(options.netcdf, file,
                             {options.frames, dirs, options.store_copy.empty()}, error, progress,
                             &bar))
        return complain(error);
    bar.finish();
    // Set after the last commit and before the comparison, so that a failed comparison still
    // counts as a run with complete outputs.
    outcome.written = true;

    outcome.lines = static_cast<int32_t>(file.blocks.size());
    // A truth file that held no lines is treated like no truth file: there is no comparison and no
    // error.
    if (!truth.empty()) {
        Comparison c;
        if (!compare_with_truth(file, centre.lat, centre.lon, truth, c, error))
            return complain(options.truth + ": " + error);
        outcome.comparison = c;
    }
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Left to the end so that the time and the comparison are filled in even for a failing run. It
    // does not go through complain, because the warning is already on standard error.
    if (options.strict && !outcome.orbit_warning.empty()) {
        outcome.error = "--strict: " + outcome.orbit_warning;
        return false;
    }
    return true;
}

namespace {

// The outputs of one file, as the command reports them.
std::string summary(const NavigateOptions& o, const NavigateOutcome& outcome) {
    // This must follow the same rule as run_navigate, or the summary would name files that were
    // not written.
    const std::string prefix = o.out_prefix.empty() ? default_prefix(o.frames) : o.out_prefix;
    char text[128];
    // n is the offset at which the next piece is appended: " 480 lines navigated" has 20
    // characters, so the following text starts at text + 20. Paths stay out of the fixed buffer
    // and are joined as strings below.
    int n = std::snprintf(text, sizeof text, " %d lines navigated", outcome.lines);
    if (outcome.starting.source != StartingElements::Source::none)
        n += std::snprintf(
            text + n, sizeof text - static_cast<std::size_t>(n), " from %s elements %.2f days old",
            starting_source_name(outcome.starting.source), outcome.starting.age_days);
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                  " in %.2f s: ", outcome.seconds);
    return text + prefix + ".navblk, " + prefix + ".tiltblk, " + prefix + ".csv, " + prefix +
           ".gps.csv, " + prefix + ".orbit.csv" + (o.netcdf.empty() ? "" : ", " + o.netcdf) + "\n";
}

// Several files on the command line.
struct Batch {
    std::vector<std::string> more;  // the files after the first
    bool netcdf_beside = false;
    unsigned jobs = 1;
};

// What one file of a batch printed, held until the files before it are
// done, so that the standard output of any number of jobs is that of one.
// (A failed run has said why on standard error at once.)
struct FileReport {
    std::vector<std::string> messages;
    // failure holds only what run_navigate has not printed itself, such as a store that could not
    // be copied or an exception; anything else would be said twice.
    std::string summary, failure;
};

void print(const FileReport& r) {
    for (const std::string& line : r.messages) std::printf("%s\n", line.c_str());
    std::fputs(r.summary.c_str(), stdout);
    // Standard output may be buffered, so it is flushed before the failure goes to standard error;
    // otherwise the two could appear in the wrong order on a terminal.
    std::fflush(stdout);
    if (!r.failure.empty()) report_failure(r.failure);
}

// A private copy of the elements store in a fresh folder, removed with
// it: every file of a batch starts from the store as it stood when the
// batch began, whichever files run before it or beside it.
class StoreSnapshot {
public:
    // The constructor reports failure through error, which the caller has to check before using
    // dir(). A store that does not exist yet is no failure: the folder simply stays empty.
    StoreSnapshot(const std::string& elements_dir, std::string& error)
        : folder_("zuzivurez-store-", error) {
        if (folder_.path().empty()) return;
        const std::filesystem::path store = std::filesystem::path(elements_dir) / "elements.dat";
        std::error_code ec;
        if (std::filesystem::exists(store, ec) &&
            !std::filesystem::copy_file(store, std::filesystem::path(dir()) / "elements.dat", ec))
            error = store.string() + ": cannot be copied: " + ec.message();
    }
    const std::string& dir() const { return folder_.path(); }

private:
    TempFolder folder_;
};

// Why the files cannot be navigated in one batch: two of them would write
// the same outputs (one stem in one folder, however the folder is named),
// or one would write over another.
std::string same_outputs(const std::vector<std::string>& files, bool netcdf_beside) {
    std::vector<std::filesystem::path> prefixes;
    for (const std::string& f : files) {
        namespace fs = std::filesystem;
        // Only the folder is made canonical and the file name is kept, so "pass/a.bin" and
        // "./pass/a.dat" end up with the same prefix. An empty parent stands for the current
        // folder.
        const fs::path p(default_prefix(f));
        std::error_code ec;
        fs::path folder = fs::absolute(p.parent_path().empty() ? "." : p.parent_path(), ec);
        if (!ec) folder = fs::weakly_canonical(folder, ec);
        // If the folder cannot be resolved, the prefix is compared as it was given.
        prefixes.push_back(ec ? p : folder / p.filename());
    }
    for (std::size_t a = 0; a < files.size(); ++a)
        for (std::size_t b = a + 1; b < files.size(); ++b)
            if (prefixes[a] == prefixes[b])
                return files[a] + " and " + files[b] + " would write the same outputs " +
                       default_prefix(files[b]) + ".*: navigate them separately with --out";
    // Different prefixes can still collide with an input: a.bin and a.gps.csv have the prefixes
    // "a" and "a.gps", but the first one's residuals would be written over the second file.
    std::vector<std::string> outputs;
    for (const std::string& f : files) {
        for (const char* ext : kPrefixOutputs) outputs.push_back(default_prefix(f) + ext);
        if (netcdf_beside) outputs.push_back(default_prefix(f) + ".nc");
    }
    return output_over_input(outputs, files);
}

// Navigates every file on batch.jobs threads, each with its own navigator
// and its own copy of the store; prints each file's messages and outcome
// in the order given.  False when any file failed.
bool navigate_files(const NavigateOptions& common, const Batch& batch) {
    std::vector<std::string> files{common.frames};
    files.insert(files.end(), batch.more.begin(), batch.more.end());
    if (const std::string clash = same_outputs(files, batch.netcdf_beside); !clash.empty()) {
        report_failure(clash);
        return false;
    }
    // Resolved here because the snapshots need the directory before run_navigate makes its own
    // checks.
    const std::string elements = dir_or_env(common.dirs.elements, "ELEMENTS");
    if (elements.empty()) {
        report_failure("no directory for ELEMENTS: set the variable or give --params DIR");
        return false;
    }
    // Sized once before the threads start, so each thread can hold a reference to its own element
    // without locking.
    std::vector<FileReport> reports(files.size());
    // vector<bool> packs its flags into shared words, so even writes to different elements have to
    // be made under the printing mutex.
    std::vector<bool> done(files.size(), false);
    std::size_t next_to_print = 0;
    std::mutex printing;
    // Atomic because the threads clear it outside the mutex; it only ever goes from true to false.
    std::atomic<bool> all_ok{true};
    api::run_parallel(files.size(), batch.jobs, [&](std::size_t k) {
        FileReport& r = reports[k];
        // Whatever goes wrong with one file is that file's failure; the
        // others go on.
        try {
            // Each thread changes its own copy, as common is read by all of them at once.
            NavigateOptions o = common;
            o.frames = files[k];
            if (batch.netcdf_beside) o.netcdf = default_prefix(o.frames) + ".nc";
            o.progress = false;
            o.choose_start = true;
            // The line is copied into a string, since the view need not stay valid after the call.
            o.on_message = [&r](std::string_view line) { r.messages.emplace_back(line); };
            NavigateOutcome outcome;
            // The snapshot lives until the end of the try block, so its folder outlasts
            // run_navigate and is removed even when an exception leaves the block.
            const StoreSnapshot store(elements, outcome.error);
            o.store_copy = store.dir();
            // At this point the error can only have come from the snapshot, so it has to be tested
            // before run_navigate uses the same field.
            if (!outcome.error.empty())
                r.failure = outcome.error;
            else if (run_navigate(o, outcome) || outcome.written)
                r.summary = summary(o, outcome);         // written, even when --strict fails it
            if (!outcome.error.empty()) all_ok = false;  // run_navigate has said why
        } catch (const std::bad_alloc&) {
            // bad_alloc derives from std::exception, so its handler must stay ahead of the general
            // one to give this message.
            r.failure = files[k] + ": not enough memory to navigate it";
        } catch (const std::exception& e) {
            r.failure = files[k] + ": " + e.what();
        }
        if (!r.failure.empty()) all_ok = false;
        // One lock covers the flags, the cursor and the printing itself, so a file's text comes
        // out in one piece.
        const std::lock_guard<std::mutex> lock(printing);
        done[k] = true;
        // Prints the unbroken run of finished files from the cursor on. If file 1 ends before file
        // 0, nothing is printed at first; when file 0 ends, its thread prints both and leaves the
        // cursor at 2.
        for (; next_to_print < files.size() && done[next_to_print]; ++next_to_print)
            print(reports[next_to_print]);
    });
    return all_ok;
}

}  // namespace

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
    // The parser fills these objects after this function has returned, so they live on the heap,
    // and the callback's captured pointers keep them alive.
    auto opts = std::make_shared<NavigateOptions>();
    auto params = std::make_shared<std::string>();
    cmd->add_option("FRAMES", opts->frames, "File of 1208-byte navinput records")->required();
    cmd->add_option(
        "--params", *params,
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
    cmd->add_option("--out", opts->out_prefix,
                    "Prefix of the output files (default: FRAMES "
                    "without its extension)");
    cmd->add_option("--netcdf", opts->netcdf, "Write a CF-1.10 netCDF-4 file");
    cmd->add_option("--pixels", opts->pixels, "Pixels per line in the netCDF file")
        ->check(CLI::Range(1, 8192))
        ->capture_default_str();
    cmd->add_option("--half-swath", opts->half_swath,
                    "Scan angle of the outermost pixels, degrees either side")
        ->check(number_within(0.0, 89.0))
        ->capture_default_str();
    cmd->add_option("--truth", opts->truth, "The simulator's truth.csv: print the comparison");
    add_surface_options(*cmd, opts->surface);
    auto attitude = std::make_shared<std::string>();
    cmd->add_option("--attitude", *attitude,
                    "Attitude source instead of navctl.dat's: reported or sensors")
        ->check(CLI::IsMember({"reported", "sensors"}));
    auto batch = std::make_shared<Batch>();
    // This positional comes after FRAMES, so the first file on the command line goes there and the
    // rest are collected here.
    cmd->add_option("FILES", batch->more, "Further navinput files, navigated the same way");
    cmd->add_flag("--nc", batch->netcdf_beside,
                  "Write each file's netCDF file beside its other outputs, as PREFIX.nc");
    cmd->add_flag("--strict", opts->strict,
                  "Exit with status 1 when a file's orbit is degraded: GPS solutions but no fix "
                  "used, no fit, or a fit that did not converge (the outputs are still written)");
    cmd->add_option("--norad", opts->norad,
                    "Directory of the daily two-line element files (default: $NORAD); with "
                    "several files, each file whose store elements are too old or less fresh "
                    "starts from the element set of its day");
    cmd->add_option("--jobs", batch->jobs, "Files navigated at once, each on a thread of its own")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    cmd->callback([opts, params, attitude, batch] {
        // The defaults filled in below go into a copy, leaving the parsed options as they were.
        NavigateOptions o = *opts;
        // Without the option, attitude keeps its -1, and navctl.dat decides.
        if (!attitude->empty()) o.attitude = *attitude == "sensors" ? 1 : 0;
        // --params fills only the directories not given on their own: "--params pass --orbctl ctl"
        // takes orbctl.nl from ctl and the rest from pass. Any still empty fall back to the
        // environment in run_navigate.
        for (std::string* d : {&o.dirs.navctl, &o.dirs.navqc, &o.dirs.orbctl, &o.dirs.elements})
            if (d->empty()) *d = *params;
        if (!batch->more.empty()) {
            // With several files these single names would be used again for each file, so the
            // combination is turned down before any work starts.
            if (!o.out_prefix.empty() || !o.netcdf.empty() || !o.truth.empty())
                refuse("navigate",
                       "--out, --netcdf and --truth name the outputs of one file: with several "
                       "files use --nc");
            if (!navigate_files(o, *batch)) throw CLI::RuntimeError(kFailedStatus);
            return;
        }
        // For a single file an explicit --netcdf takes precedence over --nc, and the name follows
        // --out when that is given.
        if (batch->netcdf_beside && o.netcdf.empty())
            o.netcdf = (o.out_prefix.empty() ? default_prefix(o.frames) : o.out_prefix) + ".nc";
        NavigateOutcome outcome;
        const bool ok = run_navigate(o, outcome);
        // Without complete outputs there is nothing to summarise, and run_navigate has printed the
        // reason.
        if (!outcome.written) throw CLI::RuntimeError(kFailedStatus);
        std::fputs(summary(o, outcome).c_str(), stdout);
        if (outcome.comparison) print_comparison("Comparison with " + o.truth, *outcome.comparison);
        // Reached with ok false when the outputs are complete but the run still fails; the summary
        // is printed first, and the exit status then reports the failure.
        if (!ok) throw CLI::RuntimeError(kFailedStatus);
    });
}

}  // namespace zuzivurez::tool
