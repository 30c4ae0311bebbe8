// Reads the tags and audio properties of every file named on standard input with TagLib, one file after
// another, as a yardstick for the page's own tag reading of the same files. Prints the number of files,
// how many gave no title or no audio properties, and the seconds the reads took.
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

int main() {
    std::vector<std::string> paths;
    for (std::string line; std::getline(std::cin, line);)
        if (!line.empty())
            paths.push_back(line);
    int failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& path : paths) {
        const TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
        if (file.isNull() || file.tag()->title().isEmpty() || !file.audioProperties())
            ++failed;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::cout << paths.size() << ' ' << failed << ' ' << seconds.count() << '\n';
}
