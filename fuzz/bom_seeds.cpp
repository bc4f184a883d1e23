// Writes the seed corpus of the bill-of-materials fuzzer into the folder named on the command
// line: small receipts' bills of materials in the layouts the reader takes, written by the
// tests' writer, so the fuzzer mutates headers, tables, nodes and records rather than filler.

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "bom_writer.h"
#include "write_seeds.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    using namespace velkin::test;
    const std::vector<std::string> app = {"Applications/Tool.app/Contents/Info.plist",
                                          "Library/LaunchDaemons/com.tool.helper.plist",
                                          "usr/local/bin/tool"};
    BomWriter single;
    single.addTree("Paths", bomRecords({"a/b"}), 8, false);
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"chain", writeBom(app, 2)},
        {"one-per-leaf", writeBom(app, 1)},
        {"one-leaf", writeBom(app, 100)},
        {"root-leaf", single.bytes()},
        {"empty", writeBom({}, 1)},
    };
    return writeSeeds(argv[1], seeds);
}
