#include "driver/params.h"

#include <cstring>
#include <string_view>

#include "sibling/text_io/files.h"

namespace zuzivurez::driver {
namespace {

using Kind = ParamField::Kind;

// Columns of a line that hold its value.
constexpr std::size_t value_columns = 12;
// Implied decimals of a real written without a decimal point ("(f12.4)").
constexpr int implied_decimals = 4;
// Lengths of the blank-padded file names before expansion.
constexpr std::size_t navctl_name_length = 256;
constexpr std::size_t navqc_name_length = 80;

constexpr ParamField navctl_table[] = {
    {"attsel", Kind::integer, {1, 1, 1}, offsetof(navctl, attsel)},
    {"nyawit", Kind::integer, {1, 1, 1}, offsetof(navctl, nyawit), "iterations"},
    {"yawtol", Kind::real, {1, 1, 1}, offsetof(navctl, yawtol), "degrees"},
    {"nfpear", Kind::integer, {1, 1, 1}, offsetof(navctl, nfpear), "telemetry lines"},
    {"nskear", Kind::integer, {1, 1, 1}, offsetof(navctl, nskear), "telemetry lines"},
    {"nfpsun", Kind::integer, {1, 1, 1}, offsetof(navctl, nfpsun), "telemetry lines"},
    {"nsksun", Kind::integer, {1, 1, 1}, offsetof(navctl, nsksun), "telemetry lines"},
    {"algnmat", Kind::real, {3, 3, 1}, offsetof(navctl, algnmat)},
    {"tiltaxis", Kind::real, {3, 1, 1}, offsetof(navctl, tiltaxis)},
    {"ctlres", Kind::real, {3, 1, 1}, offsetof(navctl, ctlres)},
    {"tiltfix", Kind::real, {2, 1, 1}, offsetof(navctl, tiltfix), "degrees"},
    {"sunmat", Kind::real, {3, 3, 3}, offsetof(navctl, sunmat)},
    {"sunscl", Kind::real, {2, 3, 1}, offsetof(navctl, sunscl)},
    {"sunbias", Kind::real, {2, 3, 1}, offsetof(navctl, sunbias), "tangent"},
    {"hsmat", Kind::real, {3, 3, 2}, offsetof(navctl, hsmat)},
    {"hscone", Kind::real, {2, 1, 1}, offsetof(navctl, hscone), "degrees"},
    {"hsbias", Kind::real, {4, 1, 1}, offsetof(navctl, hsbias), "degrees"},
    {"dbglvl", Kind::integer, {1, 1, 1}, offsetof(navctl, dbglvl)},
};

constexpr ParamField navqc_table[] = {
    {"sunlim", Kind::real, {4, 1, 1}, offsetof(navqc, sunlim), "telemetered units"},
    {"sundel", Kind::real, {2, 1, 1}, offsetof(navqc, sundel), "telemetered units per line"},
    {"hslim", Kind::real, {4, 1, 1}, offsetof(navqc, hslim), "degrees"},
    {"hsdel", Kind::real, {2, 1, 1}, offsetof(navqc, hsdel), "degrees per line"},
    {"iyrmin", Kind::integer, {1, 1, 1}, offsetof(navqc, iyrmin), "year"},
    {"iyrmax", Kind::integer, {1, 1, 1}, offsetof(navqc, iyrmax), "year"},
    {"qcres", Kind::real, {2, 1, 1}, offsetof(navqc, qcres)},
    {"attlim", Kind::real, {2, 3, 1}, offsetof(navqc, attlim), "degrees"},
    {"attdel", Kind::real, {3, 1, 1}, offsetof(navqc, attdel), "degrees per line"},
};

constexpr int word_count(std::span<const ParamField> fields) {
    int n = 0;
    for (const auto& f : fields) n += f.count();
    return n;
}
static_assert(word_count(navctl_table) * 4 == sizeof(navctl), "every navctl word is read");
static_assert(word_count(navqc_table) * 4 == sizeof(navqc), "every navqc word is read");

// Reads one value of kind from the value columns of line into the word at
// word; false (word unchanged) when the field is not a number.
bool read_value(const char (&line)[param_line_length], Kind kind, unsigned char* word) {
    const std::string_view field(line, value_columns);
    if (kind == Kind::integer) {
        int32_t v = 0;
        if (!fio::read_integer(field, v)) return false;
        std::memcpy(word, &v, sizeof v);
    } else {
        float v = 0.0f;
        if (!fio::read_real(field, implied_decimals, v)) return false;
        std::memcpy(word, &v, sizeof v);
    }
    return true;
}

// Reads every member of fields into record, one value line each; false at
// the first line that is missing or does not hold a number.
bool read_values(fio::RecordReader& unit, std::span<const ParamField> fields,
                 unsigned char* record) {
    char line[param_line_length];
    for (const ParamField& field : fields) {
        for (int k = 0; k < field.count(); ++k) {
            int32_t iret = 0;
            inline_record(unit, param_comment_mark, line, iret);
            if (iret != 0) return false;
            if (!read_value(line, field.kind, record + field.offset + 4 * k)) return false;
        }
    }
    return true;
}

// Opens the file named by template_name (of the form "$VAR/file", expanded
// in a blank-padded name of name_length characters) and reads fields into
// record.  Returns 0 when all were read, -1 otherwise, after the message
// open_failed or incomplete.
template <std::size_t name_length>
int32_t read_param_file(std::string_view template_name, std::span<const ParamField> fields,
                        unsigned char* record, std::string_view open_failed,
                        std::string_view incomplete) {
    char path[sibling::kLongestFileName + 1];
    sibling::expand_file_name(template_name, path, sibling::file_name_length(name_length));

    fio::RecordReader unit;
    if (!unit.open(path)) {
        fio::message(open_failed);
        return -1;
    }
    const bool complete = read_values(unit, fields, record);
    unit.close();
    if (!complete) {
        fio::message(incomplete);
        return -1;
    }
    return 0;
}

}  // namespace

std::span<const ParamField> navctl_fields() { return navctl_table; }
std::span<const ParamField> navqc_fields() { return navqc_table; }

void inline_record(fio::RecordReader& unit, char cmark, char (&line)[param_line_length],
                   int32_t& iret) {
    iret = 0;
    do {
        if (unit.next(line, param_line_length) != fio::RecordReader::Status::ok) {
            iret = -1;
            return;
        }
    } while (line[0] == cmark);
}

void readctl(navctl& ctl, int32_t& ier) {
    ier = read_param_file<navctl_name_length>("$NAVCTL/navctl.dat", navctl_fields(),
                                              reinterpret_cast<unsigned char*>(&ctl),
                                              " READCTL: unable to open the file navctl.dat",
                                              " READCTL: not all nav parameters provided.");
}

void readqc(navqc& qc, int32_t& ier) {
    ier = read_param_file<navqc_name_length>(
        "$NAVQC/navqc.dat", navqc_fields(), reinterpret_cast<unsigned char*>(&qc),
        " READQC: unable to open the file navqc.dat",
        " READQC: not all nav parameters provided in the QC file");
}

}  // namespace zuzivurez::driver
