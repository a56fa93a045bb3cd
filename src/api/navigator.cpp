// The navigator of the C++ interface: one context and one set of
// parameter records and orbit table per object, its site installed on the
// calling thread for the length of every call.
#include "zuzivurez.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "driver/context.h"
#include "driver/initnav.h"
#include "driver/kivnav.h"
#include "sibling/text_io/site.h"

namespace zuzivurez {

// The state lives on the heap, so references and spans given out by the navigator stay valid when
// the Navigator itself is moved; they then belong to the new owner. The records start zeroed.
struct Navigator::State {
    std::unique_ptr<Context> ctx = make_context();
    navctl ctl{};
    navqc qc{};
    orbdata orb{};
    std::size_t last_lines = 0;  // lines of the last segment
};

namespace {

// Rejects a count that int32 cannot hold, since the cast would otherwise change it. Both callers
// run this before they alter any state.
int32_t record_count(std::span<const navinput> records) {
    if (records.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::invalid_argument("zuzivurez: too many telemetry records for one call");
    return static_cast<int32_t>(records.size());
}

}  // namespace

// The settings are taken by value so that strings and the callback can be moved into the site. The
// message handler is replaced only when one was given; otherwise the site keeps its own.
Navigator::Navigator(NavigatorSettings settings) : state_(std::make_unique<State>()) {
    sibling::Site& site = state_->ctx->site;
    for (auto& [name, value] : settings.environment) site.set_variable(name, std::move(value));
    site.set_debug_directory(std::move(settings.debug_directory));
    if (settings.on_message) site.set_message_handler(std::move(settings.on_message));
}

Navigator::~Navigator() = default;
Navigator::Navigator(Navigator&&) noexcept = default;
Navigator& Navigator::operator=(Navigator&&) noexcept = default;

int32_t Navigator::initnav(std::span<const navinput> records) {
    const int32_t nrec = record_count(records);
    State& s = *state_;
    const sibling::SiteScope scope(s.ctx->site);
    // Nothing of an earlier file's orbit determination may stand for this
    // one's when set-up stops before it.
    s.ctx->orbit.report.source = orbit::OrbitSource::none;
    // With the count at zero and the source at none, orbit_fit gives an empty list of fixes after
    // a set-up that stopped early.
    s.ctx->orbit.fixes.ngps = 0;
    int32_t ier = 0;
    // The control, quality and orbit records passed here stay in the state, and kivnav works from
    // the same ones. Call initnav first; changes made through control(), quality() or orbit() in
    // between are seen by kivnav.
    driver::initnav(*s.ctx, records.data(), nrec, s.ctl, s.qc, s.orb, ier);
    return ier;
}

void Navigator::orbit_fit(OrbitFit& fit) const {
    const orbit::State& o = state_->ctx->orbit;
    switch (o.report.source) {
    case orbit::OrbitSource::none:
        fit.source = OrbitFit::Source::none;
        break;
    case orbit::OrbitSource::stored:
        fit.source = OrbitFit::Source::stored;
        break;
    case orbit::OrbitSource::fitted:
        fit.source = OrbitFit::Source::fitted;
        break;
    case orbit::OrbitSource::failed_fit:
        fit.source = OrbitFit::Source::failed_fit;
        break;
    }
    fit.iterations = o.report.iterations;
    fit.fixes_used = o.report.used;
    fit.year = o.fixes.year;
    fit.day = o.fixes.day;
    // The clamp keeps the loop within the fix arrays whatever the stored count: -1 gives no fixes,
    // and a count above kMaxFixes gives kMaxFixes.
    const auto n = static_cast<std::size_t>(std::clamp(o.fixes.ngps, 0, orbit::kMaxFixes));
    fit.fixes.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        GpsFix& f = fit.fixes[k];
        f.time = o.fixes.gpsec[k];
        // Each fix is a row of six numbers, with position in elements 0 to 2 and velocity in 3 to
        // 5.
        std::copy(o.fixes.gpsvec[k], o.fixes.gpsvec[k] + 3, f.position);
        std::copy(o.fixes.gpsvec[k] + 3, o.fixes.gpsvec[k] + 6, f.velocity);
        f.satellites = o.fixes.nsig[k];
        f.used = o.report.fix_used[k];
    }
}

void Navigator::kivnav(std::span<const navinput> records, std::span<navblk> blocks,
                       tiltblk& tilt, Segment& segment) {
    const int32_t nrec = record_count(records);
    // Checked before the driver runs, because the driver gets only a bare pointer to the blocks
    // and not their number.
    if (blocks.size() < scan_lines(records))
        throw std::invalid_argument("zuzivurez: fewer blocks than scan lines in the segment");
    State& s = *state_;
    const sibling::SiteScope scope(s.ctx->site);
    driver::kivnav(*s.ctx, s.qc, s.ctl, records.data(), nrec, s.orb, segment.nlines,
                   blocks.data(), tilt, segment.xnode, segment.tnode_ms);
    // Failed time processing flags every line's time tag; the status is
    // overwritten when the reported attitude is examined after it.
    const driver::State& d = s.ctx->driver;
    // The test on nlines comes first so that blocks[0] is not read when there are no lines. A
    // nonzero status alone does not prove a time failure, as the attitude step may have set it; a
    // clear time flag on the first line then still gives true.
    segment.time_ok = segment.nlines > 0 && (d.iret == 0 || blocks[0].navflg[ZZ_FLAG_TIME] == 0);
    for (int k = 0; k < 3; ++k) segment.timref[k] = d.timref[k];
    // A negative count is raised to zero first, since converting it to size_t would give a huge
    // length to line_times.
    s.last_lines = static_cast<std::size_t>(std::max<int32_t>(segment.nlines, 0));
}

// Returns a view into the driver's own array, not a copy: take a copy to keep the times past
// another kivnav or the navigator's life. Before the first kivnav the span is empty.
std::span<const double> Navigator::line_times() const {
    return {state_->ctx->driver.time, std::min<std::size_t>(state_->last_lines, ZZ_MAX_LINES)};
}

std::size_t Navigator::scan_lines(std::span<const navinput> records) {
    // The empty case must return first because the next line reads record 0. That record's type
    // decides for the whole segment, so GAC and other records should not be mixed in one call.
    if (records.empty()) return 0;
    const std::size_t per_frame =
        records[0].dtype == ZZ_DTYPE_GAC ? ZZ_GAC_LINES_PER_FRAME : 1;
    return records.size() * per_frame;
}

navctl& Navigator::control() { return state_->ctl; }
navqc& Navigator::quality() { return state_->qc; }
orbdata& Navigator::orbit() { return state_->orb; }
const navctl& Navigator::control() const { return state_->ctl; }
const navqc& Navigator::quality() const { return state_->qc; }
const orbdata& Navigator::orbit() const { return state_->orb; }

}  // namespace zuzivurez
