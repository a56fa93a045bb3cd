// A CSV file with a header line, read whole into numbers (and the cells as
// written): the tool's own per-line, residual and orbit files and the
// simulator's truth.
#pragma once

#include <string>
#include <vector>

namespace zuzivurez::tool {

class CsvTable {
public:
    bool read(const std::string& path, std::string& error);

    // Index of the first of the names present in the header, or -1.
    int column(const std::vector<std::string>& names) const;
    // The same for a column of numbers ("nan" among them) in every row, or
    // an error naming the file and the first name, or the line, column and
    // cell that is not a number.
    bool require(const std::vector<std::string>& names, int& index, std::string& error) const;
    // The same for a column of words.
    bool require_words(const std::vector<std::string>& names, int& index, std::string& error) const;

    std::size_t rows() const { return cells_.size(); }
    // The number of a cell of a column that require found.
    double at(std::size_t row, int col) const;
    // The cell as written (for the columns that hold words).
    const std::string& text(std::size_t row, int col) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> header_;
    std::vector<std::vector<double>> cells_;
    std::vector<std::vector<std::string>> texts_;
    std::vector<std::size_t> line_numbers_;  // of each row in the file, the header line 1
};

}  // namespace zuzivurez::tool
