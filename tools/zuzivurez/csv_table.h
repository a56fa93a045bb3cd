// A CSV file with a header line, read whole into numbers (and the cells as
// written): the tool's own per-line, residual and orbit files and the
// simulator's truth.
#pragma once

#include <string>
#include <vector>

namespace zuzivurez::tool {

class CsvTable {
public:
    // Reads path; cells that are not numbers read as NaN.
    bool read(const std::string& path, std::string& error);

    // Index of the first of the names present in the header, or -1.
    int column(const std::vector<std::string>& names) const;
    // The same, or an error naming the file and the first name.
    bool require(const std::vector<std::string>& names, int& index, std::string& error) const;

    std::size_t rows() const { return cells_.size(); }
    double at(std::size_t row, int col) const;
    // The cell as written (for the columns that hold words).
    const std::string& text(std::size_t row, int col) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> header_;
    std::vector<std::vector<double>> cells_;
    std::vector<std::vector<std::string>> texts_;
};

}  // namespace zuzivurez::tool
