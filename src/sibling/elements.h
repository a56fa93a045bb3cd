// The elements store "elements.dat": fixed-length 128-byte records of
// mean elements with their epoch, read and written by record number
// (docs/elements.md gives the byte layout).
#pragma once

#include <cstdint>
#include <string>

#include "sibling/propagator.h"

namespace zuzivurez::sibling {

// An elements store opened for update; holds an advisory lock while open.
class ElementsFile {
public:
    ElementsFile() = default;
    ~ElementsFile() { close(); }
    ElementsFile(const ElementsFile&) = delete;
    ElementsFile& operator=(const ElementsFile&) = delete;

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
// ier != 0 (after one message) when the store is missing, unreadable,
// foreign, truncated or corrupted, or holds no usable record.
void get_elements(int32_t igyr, int32_t igday, double secst, double secend, bool& fit,
                  double orbinit[6], double& cdrg, int32_t& iyinit, int32_t& idinit,
                  double& secinit, int32_t& irec, int32_t& ier);

// Brings elements more than tdifmax seconds older than secst forward to
// shortly before the data; may move their epoch and record number.
void add_elements(PropagatorWork& work, double orbinit[6], double& cdrg, int32_t& iyinit,
                  int32_t& idinit, double& secinit, int32_t igyr, int32_t igday, double secst,
                  double tdifmax, int32_t& irec);

// Writes (or overwrites) record `record` (from 1) with one element set
// and its epoch; init = 1 marks elements propagated beyond the data, 0
// elements supported by a fit to data.
void put_elements(ElementsFile& lun, const double elem[6], double cdrg, int32_t iyinit,
                  int32_t idinit, double time, int32_t record, int32_t init);

// Creates a store at path holding one record from a two-line element set
// or from a state vector at an epoch (earth-fixed or inertial, km, km/s).
// false with a reason in `error` on bad input.
bool seed_from_tle(const std::string& line1, const std::string& line2, const char* path,
                   std::string& error);
bool seed_from_state(int32_t year, int32_t day, double sec, const double state[6],
                     bool earth_fixed, const char* path, std::string& error);

}  // namespace zuzivurez::sibling
