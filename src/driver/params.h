// The parameter files of set-up: the control file navctl.dat and the
// quality-control file navqc.dat.  Both are 80-column text files with one
// value per line in the first 12 columns, in the order of the record's
// members; lines beginning with "!" are comments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sibling/text_io/fortran_io.h"
#include "zuzivurez.h"

namespace zuzivurez::driver {

// Characters of a parameter-file line; longer lines are cut.
constexpr std::size_t param_line_length = 80;
// First character of a comment line.
constexpr char param_comment_mark = '!';

// One member of a parameter record: its name, how it is read ("(i12)"
// for integers, "(f12.4)" for reals), its array extents (1 for a scalar;
// the first index runs fastest) and where it starts in the record.
struct ParamField {
    enum class Kind { integer, real };
    const char* name;
    Kind kind;
    int extent[3];
    std::size_t offset;
    // What a value counts in, for people reading it ("" for a number
    // without a unit: a flag, a matrix element, a scale).
    const char* unit = "";

    // Number of four-byte words, one value line each.
    constexpr int count() const { return extent[0] * extent[1] * extent[2]; }
};

// The members of navctl and navqc in file order.
std::span<const ParamField> navctl_fields();
std::span<const ParamField> navqc_fields();

// Next record of unit whose first character differs from cmark, into
// line; iret = 0 when a line was delivered, -1 at end of file (or when the
// file cannot be read further).
void inline_record(fio::RecordReader& unit, char cmark, char (&line)[param_line_length],
                   int32_t& iret);

// Fills ctl from "$NAVCTL/navctl.dat"; ier = 0 on success, -1 on failure
// (after a message).  Values read before a failure stay in ctl.
void readctl(navctl& ctl, int32_t& ier);

// Fills qc from "$NAVQC/navqc.dat"; ier = 0 on success, -1 on failure
// (after a message).  Values read before a failure stay in qc.
void readqc(navqc& qc, int32_t& ier);

}  // namespace zuzivurez::driver
