// Folder-scan benchmark: walks a generated tree of 20,000 files in 2,000 folders with the scan
// command's body and with find(1) on the same tree, and prints both times. No pass or fail.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "commands/scan/fs_scan.hpp"

namespace fs = std::filesystem;

namespace {

// Builds a temporary tree of small folders, times the scan command's function and a find process
// over it, prints both with their ratio, and removes the tree. Both go through the same timing
// helper, which keeps the fastest of the runs.
constexpr int folders = 2000, files_per_folder = 10, runs = 5;

// mkdtemp writes the final name into the string's own buffer, so the root path is made only after
// it. Folder 1999 becomes artist-99/album-1999.
fs::path make_tree() {
    std::string pattern = (fs::temp_directory_path() / "halvix-scan-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::exit(1);
    fs::path root(pattern);
    for (int f = 0; f < folders; ++f) {
        // 100 artists of 20 albums: two levels, as a music library is laid out.
        auto folder = root / ("artist-" + std::to_string(f / 20)) / ("album-" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < files_per_folder; ++i) {
            // Each folder gets eight .flac files, one .jpg and one .cue, so 16,000 of the 20,000
            // files are .flac. All are empty.
            const char* ext = i < 8 ? ".flac" : (i == 8 ? ".jpg" : ".cue");
            std::ofstream(folder / ("track-" + std::to_string(i) + ext));
        }
    }
    return root;
}

// The huge start value makes the first run count; taking the minimum drops runs slowed by a cold
// cache or other load.
template <class F> double best_ms(F&& run) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(
            best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main() {
    auto root = make_tree();
    std::size_t messages = 0;
    halvix::framework::Channel channel(1, [&](const halvix::framework::json&) { ++messages; });
    halvix::commands::scan::ScanStats stats;
    double scan = best_ms([&] {
        auto result = halvix::commands::scan::scan_filesystem(root.string(), channel);
        if (!result) {
            std::cerr << result.error().message() << "\n";
            std::exit(1);
        }
        // Overwritten on each run, so the totals printed are those of one scan, not the sum of
        // five.
        stats = *result;
    });
    // find's time includes starting the shell and the process.
    std::string command = "find '" + root.string() + "' -type f > /dev/null";
    double find = best_ms([&] {
        if (std::system(command.c_str()) != 0)
            std::exit(1);
    });
    std::printf("scan: %d folders, %d files (%u album folders, %u audio files sent)\n", folders,
                folders * files_per_folder, stats.total_folders, stats.total_files);
    std::printf("scan_filesystem best of %d: %.1f ms\n", runs, scan);
    std::printf("find -type f    best of %d: %.1f ms\n", runs, find);
    // A scan of 60 ms against a find of 40 ms prints 1.50x; the goal is only printed and does not
    // change the exit code.
    std::printf("ratio scan/find: %.2fx (goal: at most 1.5x)\n", scan / find);
    fs::remove_all(root);
}
