// "params DIR": reads the control and quality-control files of DIR the way
// set-up does and shows every value read, member by member.
#include <cstdint>
#include <cstring>
#include <iostream>
#include <span>
#include <string>

#include "commands.h"
#include "driver/params.h"
#include "navigation.h"
#include "sibling/text_io/fortran_io.h"
#include "sibling/text_io/site.h"

namespace zuzivurez::tool {
namespace {

// Columns of the member label, e.g. "sunmat(1,2,3)".
constexpr std::size_t label_width = 16;

// The Fortran-style label of element k (from 0) of field.
void element_label(const driver::ParamField& field, int k, char (&label)[label_width]) {
    std::string text = field.name;
    // The highest extent above 1 sets the number of subscripts, so an extent of 1 below it still
    // gets its own: extents 3,1,2 give three subscripts, while 1,1,1 gives none and the bare name.
    const int dims = field.extent[2] > 1   ? 3
                     : field.extent[1] > 1 ? 2
                     : field.extent[0] > 1 ? 1
                                           : 0;
    for (int d = 0; d < dims; ++d) {
        text += d == 0 ? "(" : ",";
        // The first subscript varies fastest, as in Fortran, and counting starts at 1. With
        // extents 3,3,3 and k = 21: 21 % 3 + 1 = 1, then k = 7 gives 2, then k = 2 gives 3, hence
        // (1,2,3).
        text += std::to_string(k % field.extent[d] + 1);
        k /= field.extent[d];
    }
    if (dims > 0) text += ")";
    fio::set_padded(label, label_width, text);
}

// Walks the record by its field table, reading each element as a four-byte word at the field's
// byte offset. The table has to describe the very struct that record points to; a mismatch would
// print wrong values without an error.
void show(std::string_view title, std::span<const driver::ParamField> fields,
          const unsigned char* record) {
    fio::message(title);
    char label[label_width];
    for (const auto& field : fields) {
        for (int k = 0; k < field.count(); ++k) {
            element_label(field, k, label);
            // The length is given outright, so the label needs no terminating null.
            const std::string_view name(label, label_width);
            const unsigned char* word = record + field.offset + 4 * k;
            // The value, then its unit if it has one.
            const std::string_view unit(field.unit);
            std::string value;
            if (field.kind == driver::ParamField::Kind::integer) {
                int32_t v;
                // Copied out, since reading the bytes through a cast pointer would break the
                // aliasing rules.
                std::memcpy(&v, word, sizeof v);
                value = fio::format("(2x,a,i12)", {name, v});
            } else {
                float v;
                std::memcpy(&v, word, sizeof v);
                value = fio::format("(2x,a,f12.4)", {name, v});
            }
            // Has to go before the unit is appended, or the unit would land on a line of its own.
            value.pop_back();  // the record's newline
            fio::write_line(stdout, unit.empty() ? value : value + "  " + std::string(unit));
        }
    }
}

int show_params(const std::string& dir) {
    // The files of dir as a navigator's set-up finds them, whatever the
    // length of its name.
    sibling::Site site;
    site.set_variable("NAVCTL", dir);
    site.set_variable("NAVQC", dir);
    const sibling::SiteScope scope(site);
    navctl ctl{};
    navqc qc{};
    int32_t ier = 0;
    driver::readctl(ctl, ier);
    // Skipped after a failed first read, so ier keeps the first failure and values are shown only
    // when both files were read.
    if (ier == 0) driver::readqc(qc, ier);
    if (ier != 0) {
        const std::string unopenable = unopenable_parameter_file({dir, dir, "", ""});
        std::cerr << "zuzivurez params: "
                  << (unopenable.empty()
                          ? "the parameter files in " + dir + " could not be read (see above)"
                          : unopenable)
                  << "\n";
        return 1;
    }
    show(" Control parameters (navctl.dat):", driver::navctl_fields(),
         reinterpret_cast<const unsigned char*>(&ctl));
    fio::message("");
    show(" Quality-control limits (navqc.dat):", driver::navqc_fields(),
         reinterpret_cast<const unsigned char*>(&qc));
    return 0;
}

}  // namespace

void add_params_command(CLI::App& app) {
    auto* cmd = app.add_subcommand("params",
                                   "Show the parameter files of a directory as set-up reads them");
    cmd->footer(
        "Example:\n  zuzivurez params data\nshows every value of data/navctl.dat and "
        "data/navqc.dat, member by member.");
    auto dir = std::make_shared<std::string>();
    cmd->add_option("DIR", *dir, "Directory holding navctl.dat and navqc.dat")->required();
    // dir is shared because the callback runs at parsing, after this function has returned. A
    // non-zero status leaves as an exception carrying the exit code.
    cmd->callback([dir] {
        if (const int status = show_params(*dir); status != 0) throw CLI::RuntimeError(status);
    });
}

}  // namespace zuzivurez::tool
