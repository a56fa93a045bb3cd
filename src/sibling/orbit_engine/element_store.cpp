/*
 * Turns element sets into checksummed records and back, and picks the set from which the orbit of
 * a data file starts. get_elements scans the store under a shared lock and leaves its choice both
 * in its arguments and in work.prior; add_elements then carries both to a later epoch, so it needs
 * the same work area afterwards. put_elements writes under the exclusive lock that an ElementsFile
 * holds from open_for_update to close, taking the uncertainty from work.estimate. replace_store
 * instead swaps in a whole store of one record. All of them go through encode_record or
 * decode_record for the byte layout.
 */
#include "sibling/orbit_engine/element_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "sibling/earth_time/constants.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/text_io/files.h"
#include "sibling/text_io/fortran_io.h"
#include "sibling/text_io/regular_files.h"
#include "sibling/orbit_engine/mean_elements.h"

namespace zuzivurez::sibling {
namespace {

// Record layout (little-endian, see docs/elements_store.md).
constexpr unsigned char kMagic[4] = {'Z', 'Z', 'E', 'L'};
// decode_record reports a record with any other version as foreign, so a new value here makes
// get_elements refuse existing stores.
constexpr uint16_t kFormatVersion = 1;
// The offsets must stay in step with the field sizes: six doubles from 32 end at 80, the drag
// coefficient ends at 88, six floats end at 112. Bytes 112 to 123 are unused, written as zero and
// covered by the checksum.
constexpr int kOffVersion = 4;
constexpr int kOffLength = 6;
constexpr int kOffRecord = 8;
constexpr int kOffInit = 12;
constexpr int kOffYear = 16;
constexpr int kOffDay = 20;
constexpr int kOffSec = 24;
constexpr int kOffElem = 32;
constexpr int kOffCdrg = 80;
constexpr int kOffSigma = 88;  // six float32
constexpr int kOffCrc = 124;  // CRC-32 of bytes 0 .. 123

// Elements qualify for a file when their epoch lies at least this long
// before its first scan line.
constexpr double kMinimumLead = 60.0;
// add_elements moves the epoch to the last propagator step at least this
// long before the first scan line, so that the orbit table starts one to
// two minutes before the data.
constexpr double kForwardLead = 120.0;
// Used only to count steps; the time actually reached is read back from the propagator's table.
constexpr double kStepSeconds = 60.0;
constexpr int32_t kPropagatorDegree = 21;  // geopotential degree and order
// Gravitational parameter (km^3/s^2) and J2 of the mean-element conversion.
constexpr double kGe = kElementConstants.gm;
constexpr double kAj2 = kElementConstants.j2;
constexpr std::size_t kNameLength = 80;  // blank-padded file names
constexpr char kStoreName[] = "$ELEMENTS/elements.dat";

// Storing byte by byte with shifts gives the same file whatever the byte order of the host.
void put_u16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put_u32(unsigned char* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}
// The bit pattern is stored, not a rounded value, so a double comes back exactly as it was
// written.
void put_f64(unsigned char* p, double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    for (int k = 0; k < 8; ++k) p[k] = static_cast<unsigned char>(bits >> (8 * k));
}
void put_f32(unsigned char* p, float v) { put_u32(p, std::bit_cast<uint32_t>(v)); }
uint16_t get_u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get_u32(const unsigned char* p) {
    uint32_t v = 0;
    // The cast comes before the shift because a bare byte would be promoted to signed int, and
    // shifting one of 128 or more by 24 would reach the sign bit.
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(p[k]) << (8 * k);
    return v;
}
int32_t get_i32(const unsigned char* p) { return static_cast<int32_t>(get_u32(p)); }
float get_f32(const unsigned char* p) { return std::bit_cast<float>(get_u32(p)); }
double get_f64(const unsigned char* p) {
    uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= static_cast<uint64_t>(p[k]) << (8 * k);
    return std::bit_cast<double>(bits);
}

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320).
uint32_t crc32(const unsigned char* p, std::size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t k = 0; k < n; ++k) {
        crc ^= p[k];
        // The mask 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The store opened when it is a regular file, and locked.
bool open_locked(const char* path, int flags, int lock, int& fd) {
    fd = open_regular(path, flags);
    if (fd < 0) return false;
    // Both callers pass a lock mode without LOCK_NB, so this waits until the other holder lets go;
    // a signal during the wait only restarts it.
    while (::flock(fd, lock) != 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        // Resetting the descriptor keeps its owner from closing it a second time.
        fd = -1;
        return false;
    }
    return true;
}

// pread may deliver less than was asked for, hence the loop; end of file before n bytes counts as
// failure. With n = 0 it succeeds without reading, which put_elements relies on when it appends a
// record.
bool read_exact(int fd, unsigned char* buf, std::size_t n, off_t offset) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, buf + done, n - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Writes n bytes at offset; false (with `written` bytes on disk) on failure.
bool write_exact(int fd, const unsigned char* buf, std::size_t n, off_t offset,
                 std::size_t& written) {
    written = 0;
    while (written < n) {
        const ssize_t put =
            ::pwrite(fd, buf + written, n - written, offset + static_cast<off_t>(written));
        if (put < 0 && errno == EINTR) continue;
        // A write that makes no progress is treated as a failure, since retrying it could loop for
        // ever.
        if (put <= 0) return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}

// Whether a record carries its uncertainty.
bool sigma_recorded(const double sigma[6]) {
    // One zero among the six is enough to make the whole set count as not recorded. decode_record
    // accepts zeros, so such records still load.
    return std::all_of(sigma, sigma + 6, [](double x) { return x > 0.0 && std::isfinite(x); });
}

// The store's file name with $ELEMENTS expanded, as a C string.
void store_path(char (&path)[kLongestFileName + 1]) {
    expand_file_name(kStoreName, path, file_name_length(kNameLength));
}

}  // namespace

// Applied both before writing and after reading, like epoch_in_range, so that put_elements does
// not store values that decode_record would later reject.
bool elements_finite(const double elem[6], double cdrg, double sec) {
    return std::all_of(elem, elem + 6, [](double x) { return std::isfinite(x); }) &&
           std::isfinite(cdrg) && std::isfinite(sec);
}

bool epoch_in_range(int32_t year, int32_t day) {
    return year >= kFirstEpochYear && year <= kLastEpochYear && day >= 1 && day <= kLastEpochDay;
}

// The text completes the get_elements message "record N of path ...". The switch has no default,
// so compilers can warn when a new SlotCheck value is left out.
const char* slot_problem(SlotCheck check) {
    switch (check) {
        case SlotCheck::foreign: return "is not an elements record";
        case SlotCheck::bad_checksum: return "is corrupted (checksum mismatch)";
        case SlotCheck::misplaced: return "holds another record number";
        case SlotCheck::bad_values:
            return "holds non-finite values, an impossible epoch, a bad init flag or an "
                   "impossible uncertainty";
        case SlotCheck::valid:
        case SlotCheck::empty: break;
    }
    return "is usable";
}

void encode_record(const ElementsRecord& r, unsigned char out[kElementsRecordBytes]) {
    // Clearing first gives the unused bytes a fixed value, which makes the checksum depend on the
    // record's contents alone.
    std::memset(out, 0, kElementsRecordBytes);
    std::memcpy(out, kMagic, sizeof kMagic);
    put_u16(out + kOffVersion, kFormatVersion);
    put_u16(out + kOffLength, kElementsRecordBytes);
    put_u32(out + kOffRecord, static_cast<uint32_t>(r.record));
    put_u32(out + kOffInit, static_cast<uint32_t>(r.init));
    put_u32(out + kOffYear, static_cast<uint32_t>(r.year));
    put_u32(out + kOffDay, static_cast<uint32_t>(r.day));
    put_f64(out + kOffSec, r.sec);
    for (int k = 0; k < 6; ++k) put_f64(out + kOffElem + 8 * k, r.elem[k]);
    put_f64(out + kOffCdrg, r.cdrg);
    for (int k = 0; k < 6; ++k) put_f32(out + kOffSigma + 4 * k, static_cast<float>(r.sigma[k]));
    // Must stay last: it covers every byte before it, and a field stored afterwards would make the
    // record read as corrupted.
    put_u32(out + kOffCrc, crc32(out, kOffCrc));
}

SlotCheck decode_record(const unsigned char in[kElementsRecordBytes], int32_t slot,
                        ElementsRecord& r) {
    // A slot that was skipped when a later one was written is a hole in the file and reads as
    // zeros. This test has to precede the magic check, which would call such a slot foreign.
    if (std::all_of(in, in + kElementsRecordBytes, [](unsigned char b) { return b == 0; }))
        return SlotCheck::empty;
    if (std::memcmp(in, kMagic, sizeof kMagic) != 0 ||
        get_u16(in + kOffVersion) != kFormatVersion ||
        get_u16(in + kOffLength) != kElementsRecordBytes)
        return SlotCheck::foreign;
    if (get_u32(in + kOffCrc) != crc32(in, kOffCrc)) return SlotCheck::bad_checksum;
    // An intact record copied into another slot passes its checksum; only the stored number shows
    // that it is out of place.
    if (get_i32(in + kOffRecord) != slot) return SlotCheck::misplaced;
    ElementsRecord d;
    d.record = slot;
    d.init = get_i32(in + kOffInit);
    d.year = get_i32(in + kOffYear);
    d.day = get_i32(in + kOffDay);
    d.sec = get_f64(in + kOffSec);
    for (int k = 0; k < 6; ++k) d.elem[k] = get_f64(in + kOffElem + 8 * k);
    d.cdrg = get_f64(in + kOffCdrg);
    for (int k = 0; k < 6; ++k) d.sigma[k] = static_cast<double>(get_f32(in + kOffSigma + 4 * k));
    if (!elements_finite(d.elem, d.cdrg, d.sec) || !epoch_in_range(d.year, d.day) ||
        (d.init != 0 && d.init != 1) ||
        !std::all_of(d.sigma, d.sigma + 6, [](double x) { return x >= 0.0 && std::isfinite(x); }))
        return SlotCheck::bad_values;
    // r is assigned only here, so on every other result the caller's record keeps its former
    // contents.
    r = d;
    return SlotCheck::valid;
}

ElementsReader::Open ElementsReader::open(const char* path) {
    close();
    if (!open_locked(path, O_RDONLY, LOCK_SH, fd_)) return Open::unreadable;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        close();
        return Open::unreadable;
    }
    // A file of 300 bytes leaves 300 % 128 = 44 and is refused. An empty file passes and has zero
    // slots, so get_elements then finds no elements.
    if (st.st_size % kElementsRecordBytes != 0) {
        close();
        return Open::truncated;
    }
    // The minimum is taken in off_t before the cast, so a huge file cannot wrap to a negative
    // count.
    slots_ = static_cast<int32_t>(std::min<off_t>(st.st_size / kElementsRecordBytes, INT32_MAX));
    return Open::ok;
}

void ElementsReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // With no slots and no descriptor, read refuses every slot until the next open; closing twice
    // does no harm.
    slots_ = 0;
}

// The return value tells only whether the bytes could be read; a damaged record still gives true,
// with the reason in check. Slots count from 1, so slot 3 starts at byte 256.
bool ElementsReader::read(int32_t slot, SlotCheck& check, ElementsRecord& r) {
    unsigned char buf[kElementsRecordBytes];
    if (fd_ < 0 || slot < 1 || slot > slots_ ||
        !read_exact(fd_, buf, sizeof buf, static_cast<off_t>(slot - 1) * kElementsRecordBytes))
        return false;
    check = decode_record(buf, slot, r);
    return true;
}

bool ElementsFile::open_for_update(const char* path) {
    close();
    return open_locked(path, O_RDWR, LOCK_EX, fd_);
}

void ElementsFile::close() {
    if (fd_ < 0) return;
    // Records from put_elements are flushed to disk here, not at each write, and while the lock is
    // still held. A failure is reported but does not keep the file open.
    if (::fsync(fd_) != 0) fio::message_list({"PUT_ELEMENTS: cannot flush the elements file"});
    ::close(fd_);  // releases the lock
    fd_ = -1;
}

// Scans all slots in one pass, keeping the best candidate so far. On every failure only ier is
// set; the other outputs and work.prior keep their values.
void get_elements(PropagatorWork& work, int32_t igyr, int32_t igday, double secst,
                  double /*secend*/, bool& /*fit*/, double orbinit[6], double& cdrg,
                  int32_t& iyinit, int32_t& idinit, double& secinit, int32_t& irec, int32_t& ier) {
    char path[kLongestFileName + 1];
    store_path(path);
    ElementsReader store;
    switch (store.open(path)) {
        case ElementsReader::Open::unreadable:
            fio::message_list({"GET_ELEMENTS: cannot open elements file", path});
            ier = kStoreUnreadable;
            return;
        case ElementsReader::Open::truncated:
            fio::message_list({"GET_ELEMENTS: elements file", path,
                               "is truncated (not a whole number of 128-byte records)"});
            ier = kStoreDamaged;
            return;
        case ElementsReader::Open::ok: break;
    }
    // Passing the day of the year as a day of January gives a serial day number, so differences
    // hold across year ends.
    const int32_t data_day = jd(igyr, 1, igday);
    ElementsRecord best;
    double best_age = 0.0;
    bool found = false;
    for (int32_t slot = 1; slot <= store.slots(); ++slot) {
        SlotCheck check = SlotCheck::empty;
        ElementsRecord r;
        if (!store.read(slot, check, r)) {
            fio::message_list({"GET_ELEMENTS: cannot read record", slot, "of", path});
            ier = kStoreUnreadable;
            return;
        }
        if (check == SlotCheck::empty) continue;
        // One damaged record ends the search, even when a usable candidate has already been found.
        if (check != SlotCheck::valid) {
            fio::message_list({"GET_ELEMENTS: record", slot, "of", path, slot_problem(check)});
            ier = kStoreDamaged;
            return;
        }
        // Age of the elements at the first scan line; the later record
        // wins among equal epochs.
        const double age = seconds_between_days(jd(r.year, 1, r.day), data_day) + secst - r.sec;
        // An epoch at 80000 s and a first line at 500 s of the next day give 86400 + 500 - 80000 =
        // 6900 s. With ages 6900, 50 and 6900 in slots 1 to 3, slot 2 falls short of 60 s and slot
        // 3 replaces slot 1 because of the <=.
        if (age >= kMinimumLead && (!found || age <= best_age)) {
            best = r;
            best_age = age;
            found = true;
        }
    }
    if (!found) {
        fio::message_list(
            {"GET_ELEMENTS: no elements in", path, "at least one minute before the data"});
        ier = kNoElementsBefore;
        return;
    }
    // A record that does not say how well its elements are known (one
    // written before records carried it) is taken as a seed of ordinary
    // accuracy; elements too far from any orbit for that are not known at
    // all.
    double sigma[6];
    std::copy(best.sigma, best.sigma + 6, sigma);
    if (!sigma_recorded(sigma) && !seeded_sigmas_of_elements(best.elem, kSeedAccuracy, sigma))
        std::fill(sigma, sigma + 6, std::numeric_limits<double>::infinity());
    std::copy(best.elem, best.elem + 6, orbinit);
    cdrg = best.cdrg;
    iyinit = best.year;
    idinit = best.day;
    secinit = best.sec;
    irec = best.record;
    ElementsPrior& prior = work.prior;
    prior.given = true;
    std::copy(best.elem, best.elem + 6, prior.elements);
    // An infinite sigma squares to an infinite variance, so unknown elements stay marked as
    // unknown.
    for (int k = 0; k < 6; ++k) prior.variance[k] = sigma[k] * sigma[k];
    prior.cdrg = best.cdrg;
    // add_elements does not update this, so it remains the age of the stored record even after the
    // elements have been moved.
    prior.age = best_age;
    ier = 0;
}

void put_elements(const PropagatorWork& work, ElementsFile& lun, const double elem[6], double cdrg,
                  int32_t iyinit, int32_t idinit, double time, int32_t record, int32_t init) {
    // These are the conditions under which decode_record would accept the values again. There is
    // no status to return: a refusal shows only as a message.
    if (!lun.is_open() || record < 1 || !elements_finite(elem, cdrg, time) ||
        !epoch_in_range(iyinit, idinit) || (init != 0 && init != 1)) {
        fio::message_list({"PUT_ELEMENTS: record", record,
                           "not written (store not open, bad record number or unusable values)"});
        return;
    }
    ElementsRecord r;
    r.record = record;
    r.year = iyinit;
    r.day = idinit;
    r.sec = time;
    std::copy(elem, elem + 6, r.elem);
    r.cdrg = cdrg;
    r.init = init;
    const FitEstimate& fit = work.estimate;
    if (fit.covariance_valid) {
        double covariance[6][6];
        // carry_covariance works in place, so it gets a copy and the fit's own estimate stays at
        // the fit's epoch.
        std::copy(&fit.covariance[0][0], &fit.covariance[0][0] + 36, &covariance[0][0]);
        carry_covariance(fit.elements,
                         seconds_between(fit.year, fit.day, fit.sec, iyinit, idinit, time),
                         covariance);
        // Only the diagonal fits in the record; the correlations between elements are dropped.
        for (int k = 0; k < 6; ++k) r.sigma[k] = std::sqrt(covariance[k][k]);
    }
    unsigned char buf[kElementsRecordBytes];
    encode_record(r, buf);

    // Keep what the slot held, so that a write that fails part way (disk
    // full) can be undone rather than leave a half record behind.
    const off_t offset = static_cast<off_t>(record - 1) * kElementsRecordBytes;
    struct stat st {};
    // A size of -1 marks it as unknown and blocks the write below, since a failed write could not
    // then be undone.
    if (::fstat(lun.fd(), &st) != 0) st.st_size = -1;
    unsigned char old[kElementsRecordBytes];
    // For record 3, at offset 256, a file of 384 bytes gives 128 old bytes, one of 300 gives 44,
    // and one of 256 gives 0 because the record is appended.
    const std::size_t old_bytes =
        st.st_size > offset
            ? static_cast<std::size_t>(std::min<off_t>(st.st_size - offset, kElementsRecordBytes))
            : 0;
    std::size_t written = 0;
    // The order matters: the old bytes must be in hand before the first new byte is written. If
    // reading them fails, written stays 0 and the slot is untouched.
    if (st.st_size >= 0 && read_exact(lun.fd(), old, old_bytes, offset) &&
        write_exact(lun.fd(), buf, sizeof buf, offset, written))
        return;
    bool undone = true;
    if (written > 0) {
        std::size_t restored = 0;
        // Only the overwritten part needs restoring; truncating to the former size then removes
        // any growth. If an append stops after 40 bytes, there is nothing to restore and the
        // truncation cuts those 40 off.
        undone = write_exact(lun.fd(), old, std::min(old_bytes, written), offset, restored) &&
                 ::ftruncate(lun.fd(), st.st_size) == 0;
    }
    fio::message_list({"PUT_ELEMENTS: cannot write record", record, "of the elements file",
                       undone ? "(left as it was)" : "(the record may be damaged)"});
}

// The record is written to a temporary file beside the store, flushed and
// renamed over it, so that readers see either the old store or the new one.
bool replace_store(const char* path, const ElementsRecord& r, std::string& error) {
    ReplacedFile out(path);
    unsigned char buf[kElementsRecordBytes];
    encode_record(r, buf);
    if (std::FILE* f = out.stream()) std::fwrite(buf, sizeof buf, 1, f);
    // Reached even without a stream, so that success or failure, with its reason, comes from
    // commit alone.
    return out.commit(error);
}


// Propagates the osculating state to shortly before the data and converts it back to mean elements
// there. If that is not needed or any step fails, it returns with the elements, epoch and prior
// unchanged, and the caller goes on with the older set.
void add_elements(PropagatorWork& work, double orbinit[6], double& cdrg, int32_t& iyinit,
                  int32_t& idinit, double& secinit, int32_t igyr, int32_t igday, double secst,
                  double tdifmax, int32_t& /*irec*/) {
    // Seconds from 00:00 of the epoch day to the first scan line.
    const int32_t epoch_day = jd(iyinit, 1, idinit);
    const double data_start = seconds_between_days(epoch_day, jd(igyr, 1, igday)) + secst;
    // Written as a negation so that a NaN time difference also returns here.
    if (!(data_start - secinit > tdifmax)) return;
    // The last one-minute step at least kForwardLead before the data; the
    // propagator's scratch grid is free until the fit.
    const double steps = std::floor((data_start - kForwardLead - secinit) / kStepSeconds);
    // With secinit = 0 and data_start = 7230, steps = floor(7110 / 60) = 118 and nstp = 119, the
    // extra entry being the starting state. The cap comes before the cast, so a very old epoch is
    // moved only part of the way instead of overflowing. tdifmax must be at least kForwardLead, or
    // steps could be negative and nstp less than 1.
    const int32_t nstp = static_cast<int32_t>(std::min<double>(steps, kMaxSteps)) + 1;
    int32_t ier = 0;
    asaps(work, kPropagatorDegree, kPropagatorDegree, 0, orbinit, iyinit, idinit, secinit, nstp,
          cdrg, work.tsap, work.asap, ier);
    if (ier != 0) return;
    // Counted from 00:00 of the old epoch day, so it may exceed one day: t = 90000 gives a day
    // shift of 1 and sec = 3600.
    const double t = work.tsap[nstp - 1];

    // The new epoch day is the day of t; the elements refer to its frame.
    const double day_shift = std::floor(t / kSecondsPerDay);
    int32_t year = 0, day = 0;
    jdate(epoch_day + static_cast<int32_t>(day_shift), year, day);
    const double sec = t - kSecondsPerDay * day_shift;
    double earth_fixed[6], inertial[6], guess[6], mean[6];
    // The propagated state is in the inertial frame of the old epoch day. Passing through the
    // earth-fixed frame, which both days share, re-expresses it in that of the new day.
    inertial_to_earth_fixed(iyinit, idinit, t, work.asap[nstp - 1], earth_fixed);
    earth_fixed_to_inertial(year, day, sec, earth_fixed, inertial);
    // The elements found here are the starting guess for vec2mean, so an unbound state has to be
    // turned away first.
    if (!state_to_elements(inertial, kGe, guess)) {
        fio::message_list({"ADD_ELEMENTS: propagated state is not a bound orbit"});
        return;
    }
    vec2mean(inertial, kGe, kAj2, guess, mean, ier);
    if (ier != 0 || !elements_finite(mean, cdrg, sec)) {
        fio::message_list({"ADD_ELEMENTS: no mean elements for the propagated state"});
        return;
    }
    // The prior moves with the elements: the record's uncertainty is
    // carried along the orbit to the new epoch.
    ElementsPrior& prior = work.prior;
    // The prior holds variances only, so the matrix starts without correlations.
    double covariance[6][6] = {};
    for (int k = 0; k < 6; ++k) covariance[k][k] = prior.variance[k];
    // Has to run before orbinit and secinit are overwritten below: it needs the old elements and
    // the time elapsed since the old epoch.
    carry_covariance(orbinit, t - secinit, covariance);
    for (int k = 0; k < 6; ++k) prior.variance[k] = covariance[k][k];
    std::copy(mean, mean + 6, prior.elements);
    std::copy(mean, mean + 6, orbinit);
    iyinit = year;
    idinit = day;
    secinit = sec;
}

}  // namespace zuzivurez::sibling
