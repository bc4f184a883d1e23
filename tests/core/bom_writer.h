#pragma once

// Writes bills of materials ("BOMStore") for tests and fuzz seeds: a Paths tree over given
// paths, leaves of a chosen size chained in order under one inner node, and the hooks a test
// needs to break one bound at a time (a block moved, a chain bent back, a parent id changed).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velkin::test {

inline void putBe32(std::string& s, uint32_t v)
{
    s.push_back(static_cast<char>(v >> 24));
    s.push_back(static_cast<char>(v >> 16));
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

inline void putBe16(std::string& s, uint16_t v)
{
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

inline void setBe32(std::string& s, size_t at, uint32_t v)
{
    std::string b;
    putBe32(b, v);
    s.replace(at, 4, b);
}

// One record of the Paths tree as the file stores it.
struct BomRecord {
    uint32_t id;
    uint32_t parent;  // 0 at the top
    std::string name;
    uint8_t type = 2;  // 1 file, 2 folder, 3 link
    uint16_t mode = 0755;  // as the file keeps it, with the type bits when a test gives them
    uint32_t size = 10;
    std::string link{};  // a link's target
};

// Sets what a record says of the path (relative, as the bill of materials lists it).
using BomFill = std::function<void(const std::string& path, BomRecord& record)>;

// Records for `paths` (relative, parents before children or made on the way), under the top
// "." with id 1; a path ending in "/" is a folder, any other a file.
inline std::vector<BomRecord> bomRecords(const std::vector<std::string>& paths,
                                         const BomFill& fill = {})
{
    std::vector<BomRecord> out = {{.id = 1, .parent = 0, .name = ".", .type = 2}};
    std::map<std::string, uint32_t> ids = {{"", 1}};
    for (std::string p : paths) {
        const bool folder = p.ends_with("/");
        if (folder) {
            p.pop_back();
        }
        size_t start = 0;
        std::string sofar;
        while (true) {
            const size_t slash = p.find('/', start);
            const std::string name = p.substr(start, slash == std::string::npos ? p.npos
                                                                                 : slash - start);
            const std::string parent = sofar;
            sofar += (sofar.empty() ? "" : "/") + name;
            const bool last = slash == std::string::npos;
            if (!ids.contains(sofar)) {
                const auto id = static_cast<uint32_t>(out.size() + 1);
                ids[sofar] = id;
                out.push_back({.id = id,
                               .parent = ids[parent],
                               .name = name,
                               .type = static_cast<uint8_t>(last && !folder ? 1 : 2)});
                if (fill) {
                    fill(sofar, out.back());
                }
            }
            if (last) {
                break;
            }
            start = slash + 1;
        }
    }
    return out;
}

class BomWriter {
public:
    BomWriter() { blocks_.push_back({}); }

    uint32_t addBlock(std::string bytes)
    {
        blocks_.push_back(std::move(bytes));
        return static_cast<uint32_t>(blocks_.size() - 1);
    }
    std::string& block(uint32_t i) { return blocks_[i]; }
    void addVar(std::string name, uint32_t block) { vars_.emplace_back(std::move(name), block); }
    // Makes the block table say this of block `i` instead of where the block really is.
    void overrideEntry(uint32_t i, uint32_t offset, uint32_t length)
    {
        overrides_[i] = {offset, length};
    }

    // The nodes of the last tree added: leaves in chain order, the inner node (0 when none).
    struct Tree {
        uint32_t tree = 0;
        uint32_t inner = 0;
        std::vector<uint32_t> leaves;
        std::vector<uint32_t> pathRecords;  // per record, in the order given
        std::vector<uint32_t> fileRecords;
    };

    // A tree of `records`, `perLeaf` to a leaf (at least 1), the leaves under one inner node
    // when `withInner` (as large trees have), else the only leaf as the root.
    Tree addTree(const std::string& var, const std::vector<BomRecord>& records, size_t perLeaf,
                 bool withInner = true)
    {
        Tree t;
        for (const BomRecord& r : records) {
            std::string attrs;
            attrs.push_back(static_cast<char>(r.type));
            attrs.push_back(0);
            putBe16(attrs, 0);      // architecture
            putBe16(attrs, r.mode);
            putBe32(attrs, 0);      // user
            putBe32(attrs, 0);      // group
            putBe32(attrs, 0);      // modified
            putBe32(attrs, r.size);
            attrs.push_back(1);
            putBe32(attrs, 0);      // checksum
            // The link name's length counts its NUL, as installers write it.
            putBe32(attrs, r.link.empty() ? 0 : static_cast<uint32_t>(r.link.size() + 1));
            if (!r.link.empty()) {
                attrs += r.link;
                attrs.push_back('\0');
            }
            const uint32_t attrBlock = addBlock(attrs);
            std::string rec;
            putBe32(rec, r.id);
            putBe32(rec, attrBlock);
            t.pathRecords.push_back(addBlock(rec));
            std::string file;
            putBe32(file, r.parent);
            file += r.name;
            file.push_back('\0');
            t.fileRecords.push_back(addBlock(file));
        }
        const size_t leafCount = records.empty() ? 1 : (records.size() + perLeaf - 1) / perLeaf;
        for (size_t l = 0; l < leafCount; ++l) {
            t.leaves.push_back(addBlock({}));
        }
        for (size_t l = 0; l < leafCount; ++l) {
            const size_t first = l * perLeaf;
            const size_t n = std::min(perLeaf, records.size() - std::min(first, records.size()));
            std::string node;
            putBe16(node, 1);
            putBe16(node, static_cast<uint16_t>(n));
            putBe32(node, l + 1 < leafCount ? t.leaves[l + 1] : 0);
            putBe32(node, l > 0 ? t.leaves[l - 1] : 0);
            for (size_t i = first; i < first + n; ++i) {
                putBe32(node, t.pathRecords[i]);
                putBe32(node, t.fileRecords[i]);
            }
            blocks_[t.leaves[l]] = node;
        }
        uint32_t root = t.leaves.front();
        if (withInner) {
            std::string node;
            putBe16(node, 0);
            putBe16(node, static_cast<uint16_t>(leafCount));
            putBe32(node, 0);
            putBe32(node, 0);
            for (size_t l = 0; l < leafCount; ++l) {
                putBe32(node, t.leaves[l]);
                putBe32(node, records.empty() ? 0 : t.fileRecords[l * perLeaf]);
            }
            t.inner = root = addBlock(node);
        }
        std::string tree = "tree";
        putBe32(tree, 1);
        putBe32(tree, root);
        putBe32(tree, 4096);
        putBe32(tree, static_cast<uint32_t>(records.size()));
        tree.push_back(0);
        t.tree = addBlock(tree);
        addVar(var, t.tree);
        return t;
    }

    // The file: header, the blocks in order, the block table, the variables.
    std::string bytes() const
    {
        std::string out(32, '\0');
        std::vector<std::pair<uint32_t, uint32_t>> where(blocks_.size());
        for (size_t i = 1; i < blocks_.size(); ++i) {
            where[i] = {static_cast<uint32_t>(out.size()),
                        static_cast<uint32_t>(blocks_[i].size())};
            out += blocks_[i];
        }
        for (const auto& [i, entry] : overrides_) {
            where[i] = entry;
        }
        const auto tableOff = static_cast<uint32_t>(out.size());
        putBe32(out, static_cast<uint32_t>(where.size()));
        for (const auto& [off, len] : where) {
            putBe32(out, off);
            putBe32(out, len);
        }
        putBe32(out, 0);  // free list
        const auto tableLen = static_cast<uint32_t>(out.size() - tableOff);
        const auto varsOff = static_cast<uint32_t>(out.size());
        putBe32(out, static_cast<uint32_t>(vars_.size()));
        for (const auto& [name, block] : vars_) {
            putBe32(out, block);
            out.push_back(static_cast<char>(name.size()));
            out += name;
        }
        const auto varsLen = static_cast<uint32_t>(out.size() - varsOff);
        out.replace(0, 8, "BOMStore");
        setBe32(out, 8, 1);
        setBe32(out, 12, static_cast<uint32_t>(blocks_.size() - 1));
        setBe32(out, 16, tableOff);
        setBe32(out, 20, tableLen);
        setBe32(out, 24, varsOff);
        setBe32(out, 28, varsLen);
        return out;
    }

private:
    std::vector<std::string> blocks_;
    std::vector<std::pair<std::string, uint32_t>> vars_;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> overrides_;
};

// A well-formed bill of materials of `paths` (see bomRecords), `perLeaf` paths to a leaf, with
// an empty Size64 tree as installers write.
inline std::string writeBom(const std::vector<std::string>& paths, size_t perLeaf = 3,
                            const BomFill& fill = {})
{
    BomWriter w;
    w.addTree("Paths", bomRecords(paths, fill), perLeaf);
    w.addTree("Size64", {}, 1, false);
    return w.bytes();
}

}  // namespace velkin::test
