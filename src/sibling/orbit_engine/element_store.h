// The elements store "elements.dat": fixed-length 128-byte records of
// mean elements with their epoch, read and written by record number
// (docs/elements_store.md gives the byte layout).
#pragma once

#include <cstdint>
#include <string>

#include "sibling/orbit_engine/propagator.h"

namespace zuzivurez::sibling {

constexpr int kElementsRecordBytes = 128;

// Status of get_elements besides 0.
constexpr int32_t kStoreUnreadable = 1;  // missing, not a regular file, or a read failed
constexpr int32_t kStoreDamaged = 2;     // truncated, foreign or corrupted record
constexpr int32_t kNoElementsBefore = 3; // no record at least one minute before the data

// Epochs a record may hold: calendar years and days of year.  Anything
// else is damage, and would overflow the day numbers of its age.
constexpr int32_t kFirstEpochYear = 1950;
constexpr int32_t kLastEpochYear = 2099;
constexpr int32_t kLastEpochDay = 366;

// One record of the store.
struct ElementsRecord {
    int32_t record = 0;    // record number, from 1
    int32_t year = 0;      // epoch year, day of year and seconds of that day
    int32_t day = 0;       // (the seconds may exceed 86400)
    double sec = 0.0;
    double elem[6] = {};   // mean elements, order and units of propagator.h
    double cdrg = 0.0;     // drag coefficient
    int32_t init = 0;      // 1 propagated beyond the data, 0 supported by a fit
    // One-sigma uncertainty of the elements in the fit's coordinates (km,
    // -, degrees; element 6 that of the argument of latitude,
    // element_uncertainty.h); all zero: not recorded.
    double sigma[6] = {};
};

// What a slot of the store holds.
enum class SlotCheck {
    valid,
    empty,         // never written (all zero bytes): skipped by readers
    foreign,       // not an elements record (wrong marker or version)
    bad_checksum,  // damaged since it was written
    misplaced,     // holds another record number than its position
    bad_values,    // non-finite elements, an impossible epoch, a bad init flag or
                   // a negative or non-finite uncertainty
};

// Text for a SlotCheck other than valid and empty, for messages.
const char* slot_problem(SlotCheck check);

// The 128 bytes of record r, and their check on reading.
void encode_record(const ElementsRecord& r, unsigned char out[kElementsRecordBytes]);
SlotCheck decode_record(const unsigned char in[kElementsRecordBytes], int32_t slot,
                        ElementsRecord& r);

// An elements store opened for reading; holds a shared advisory lock
// while open, so that it never sees a writer's record half written.
class ElementsReader {
public:
    enum class Open { ok, unreadable, truncated };

    ElementsReader() = default;
    ~ElementsReader() { close(); }
    ElementsReader(const ElementsReader&) = delete;
    ElementsReader& operator=(const ElementsReader&) = delete;

    Open open(const char* path);
    void close();
    // Number of 128-byte slots of the open file.
    int32_t slots() const { return slots_; }
    // Reads slot `slot` (from 1); false when the read itself fails.
    bool read(int32_t slot, SlotCheck& check, ElementsRecord& r);

private:
    int fd_ = -1;
    int32_t slots_ = 0;
};

// An elements store opened for update; holds an exclusive advisory lock
// while open, so that concurrent runs writing one store take turns.
// Closing flushes the written records to disk.
class ElementsFile {
public:
    ElementsFile() = default;
    ~ElementsFile() { close(); }
    ElementsFile(const ElementsFile&) = delete;
    ElementsFile& operator=(const ElementsFile&) = delete;

    // Opens an existing store read-write and waits for the lock.
    bool open_for_update(const char* path);
    void close();
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// The stored elements whose epoch is the latest at least one minute
// before the first scan line secst (seconds from 00:00 of day igyr,
// igday), from "$ELEMENTS/elements.dat", with their record number irec.
// Among records of one epoch the later record wins.  Empty slots are
// skipped.  The record, its uncertainty and its age at secst become the
// fit's prior (work.prior).  ier != 0 (after one message) when the store
// is missing, unreadable, foreign, truncated or corrupted, or holds no
// record early enough; the outputs and the prior are then left as they
// were.  fit and secend are not used.
void get_elements(PropagatorWork& work, int32_t igyr, int32_t igday, double secst, double secend,
                  bool& fit, double orbinit[6], double& cdrg, int32_t& iyinit, int32_t& idinit,
                  double& secinit, int32_t& irec, int32_t& ier);

// Brings elements more than tdifmax seconds older than secst forward:
// they are propagated to the last one-minute step at least two minutes
// before secst and become the mean elements of that instant, with their
// epoch moved there (its day the day of that instant), and the prior
// moves with them (its uncertainty carried along the orbit).  irec stays
// the record the elements came from, so that the records written after
// the fit follow it.  When the propagation or the conversion fails (after
// its message) the elements, epoch and prior are left as they were.
void add_elements(PropagatorWork& work, double orbinit[6], double& cdrg, int32_t& iyinit,
                  int32_t& idinit, double& secinit, int32_t igyr, int32_t igday, double secst,
                  double tdifmax, int32_t& irec);

// Writes (or overwrites) record `record` (from 1) with one element set
// and its epoch in a single write of the whole record; init = 1 marks
// elements propagated beyond the data, 0 elements supported by a fit.
// The record carries the uncertainty of the last fit's estimate
// (work.estimate) carried to `time`, or none when no fit gave one.
// A record number below 1, non-finite values, an epoch year or day outside
// the ranges above, a store not open or a
// failed write give one message and leave the store as it was.
void put_elements(const PropagatorWork& work, ElementsFile& lun, const double elem[6], double cdrg,
                  int32_t iyinit, int32_t idinit, double time, int32_t record, int32_t init);

// Replaces the store at path, atomically, by one holding only record r;
// false with a reason in `error` when it cannot be written.
bool replace_store(const char* path, const ElementsRecord& r, std::string& error);

// Whether elements, drag coefficient and epoch seconds are all finite.
bool elements_finite(const double elem[6], double cdrg, double sec);
// Whether an epoch year and day of year lie in the ranges above.
bool epoch_in_range(int32_t year, int32_t day);

}  // namespace zuzivurez::sibling
