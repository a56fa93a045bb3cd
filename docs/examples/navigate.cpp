// Navigates files of navinput records with the C++ navigator, each file
// on a thread of its own with its own navigator: set-up, then segments of
// up to 400 frames.  The parameter files are those of PARAMS, the
// elements store that of ELEMENTS (the environment variable); messages
// are collected per file and printed after it.
//
//   navigate_cpp PARAMS FILE...
#include <zuzivurez.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kSegmentFrames = 400;

std::vector<navinput> read_frames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<navinput> frames(bytes.size() / sizeof(navinput));
    std::copy_n(bytes.data(), frames.size() * sizeof(navinput),
                reinterpret_cast<char*>(frames.data()));
    return frames;
}

struct Report {
    std::vector<std::string> messages;
    std::string summary;
};

Report navigate(const std::string& params, const std::string& path) {
    Report report;
    zuzivurez::NavigatorSettings settings;
    settings.parameters_in(params);
    if (const char* store = std::getenv("ELEMENTS")) settings.elements_in(store);
    settings.on_message = [&](std::string_view line) { report.messages.emplace_back(line); };
    zuzivurez::Navigator nav(std::move(settings));

    const std::vector<navinput> frames = read_frames(path);
    if (const int32_t ier = nav.initnav(frames); ier != 0) {
        report.summary = path + ": set-up failed with status " + std::to_string(ier);
        return report;
    }
    std::vector<navblk> blocks(ZZ_MAX_LINES);
    auto tilt = std::make_unique<tiltblk>();
    long lines = 0, failed = 0;
    const std::span<const navinput> all(frames);
    for (std::size_t first = 0; first < all.size(); first += kSegmentFrames) {
        zuzivurez::Segment segment;
        nav.kivnav(all.subspan(first, std::min(kSegmentFrames, all.size() - first)), blocks, *tilt,
                   segment);
        lines += segment.nlines;
        failed += std::count_if(blocks.begin(), blocks.begin() + segment.nlines,
                                [](const navblk& b) { return b.navflg[ZZ_FLAG_FAILED] != 0; });
    }
    report.summary =
        path + ": " + std::to_string(lines) + " lines, " + std::to_string(failed) + " failed";
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " PARAMS FILE...\n";
        return 2;
    }
    std::vector<Report> reports(static_cast<std::size_t>(argc - 2));
    std::vector<std::thread> threads;
    for (int k = 2; k < argc; ++k)
        threads.emplace_back(
            [&, k] { reports[static_cast<std::size_t>(k - 2)] = navigate(argv[1], argv[k]); });
    for (std::thread& t : threads) t.join();
    for (const Report& r : reports)
        std::cout << r.summary << "  (" << r.messages.size() << " messages)\n";
    return 0;
}
