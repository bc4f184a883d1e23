// Writes the seed corpus of the Mach-O fuzzer into the folder named on the command line:
// signed executables in every layout the reader takes, kept small so the fuzzer mutates what
// matters (headers, load commands, the signature) rather than filler.

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "macho_writer.h"
#include "write_seeds.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    using namespace velkin::test;
    const SignatureSpec adhoc{.identifier = "a.out", .team = "", .entitlements = std::nullopt};
    const SignatureSpec old{.identifier = "com.example.Old", .version = 0x20100};
    const auto thin = [](bool is64, bool bigEndian, std::optional<SignatureSpec> sig) {
        return thinMachO({.is64 = is64, .bigEndian = bigEndian, .signature = sig, .codeBytes = 0})
            .bytes();
    };
    const std::vector<std::string> slices = {thin(true, false, std::nullopt),
                                             thin(false, true, SignatureSpec{})};
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"thin64-le", thin(true, false, SignatureSpec{})},
        {"thin32-be-adhoc", thin(false, true, adhoc)},
        {"thin64-be-old", thin(true, true, old)},
        {"thin32-le-unsigned", thin(false, false, std::nullopt)},
        {"fat", universal(slices, {.alignLog2 = 4}).bytes},
        {"fat-le", universal(slices, {.littleEndian = true, .alignLog2 = 4}).bytes},
        {"fat64", universal(slices, {.wide = true, .alignLog2 = 4}).bytes},
        {"fat64-le", universal(slices, {.wide = true, .littleEndian = true, .alignLog2 = 4}).bytes},
    };
    return writeSeeds(argv[1], seeds);
}
