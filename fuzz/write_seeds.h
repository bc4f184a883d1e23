#pragma once

// Writes a fuzzer's seed corpus: each seed a file of its own in `folder`.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace velkin::test {

// 0 when every seed was written, else 1 after saying which was not.
inline int writeSeeds(const char* folder,
                      const std::vector<std::pair<std::string, std::string>>& seeds)
{
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
        out << bytes;
        if (!out) {
            std::cerr << "cannot write " << name << "\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace velkin::test
