// The decoded document shared by the three readers, and the values callers walk it with.

#include <algorithm>

#include "core/plist/plist_internal.h"

namespace velkin {

namespace plist_detail {

Error TreeBuilder::room(size_t links) const
{
    // Member references count as values too: the binary form can refer to one object from
    // millions of places.
    if (tree_->nodes.size() + tree_->links.size() + links >= kMaxPlistValues) {
        return Error::make("property list holds too many values");
    }
    return {};
}

TreeBuilder::Index TreeBuilder::add(Tree::Node node)
{
    if (auto err = room(node.type == PlistType::Dict    ? 2 * size_t{node.count}
                        : node.type == PlistType::Array ? node.count
                                                        : 0)) {
        return std::unexpected(err);
    }
    tree_->nodes.push_back(node);
    return static_cast<uint32_t>(tree_->nodes.size() - 1);
}

TreeBuilder::Index TreeBuilder::string(std::string_view s)
{
    // The text is at most a small multiple of the input, which is capped far below 4 GiB.
    const auto first = static_cast<uint32_t>(tree_->text.size());
    auto node = add({PlistType::String, Tree::Node::Scalar::None, first,
                     static_cast<uint32_t>(s.size())});
    if (node) {
        tree_->text.append(s);
    }
    return node;
}

TreeBuilder::Index TreeBuilder::other()
{
    return add({PlistType::Other, Tree::Node::Scalar::None, 0, 0});
}

TreeBuilder::Index TreeBuilder::data(std::span<const std::byte> bytes)
{
    const auto first = static_cast<uint32_t>(tree_->text.size());
    auto node = add({PlistType::Other, Tree::Node::Scalar::Data, first,
                     static_cast<uint32_t>(bytes.size())});
    if (node) {
        tree_->text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return node;
}

TreeBuilder::Index TreeBuilder::integer(int64_t v)
{
    const auto bits = static_cast<uint64_t>(v);
    return add({PlistType::Other, Tree::Node::Scalar::Integer, static_cast<uint32_t>(bits >> 32),
                static_cast<uint32_t>(bits)});
}

TreeBuilder::Index TreeBuilder::uid(uint64_t v)
{
    return add({PlistType::Other, Tree::Node::Scalar::Uid, static_cast<uint32_t>(v >> 32),
                static_cast<uint32_t>(v)});
}

TreeBuilder::Index TreeBuilder::date(int64_t unixSeconds)
{
    const auto bits = static_cast<uint64_t>(unixSeconds);
    return add({PlistType::Other, Tree::Node::Scalar::Date, static_cast<uint32_t>(bits >> 32),
                static_cast<uint32_t>(bits)});
}

TreeBuilder::Index TreeBuilder::array(std::span<const uint32_t> items)
{
    const auto first = static_cast<uint32_t>(tree_->links.size());
    auto node = add({PlistType::Array, Tree::Node::Scalar::None, first,
                     static_cast<uint32_t>(items.size())});
    if (node) {
        tree_->links.insert(tree_->links.end(), items.begin(), items.end());
    }
    return node;
}

TreeBuilder::Index TreeBuilder::dict(std::vector<std::pair<uint32_t, uint32_t>> members)
{
    const Tree& t = *tree_;
    // Stable, so that of the members with one key the last written stays last.
    std::stable_sort(members.begin(), members.end(), [&t](const auto& a, const auto& b) {
        return t.textOf(a.first) < t.textOf(b.first);
    });
    size_t kept = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() &&
            t.textOf(members[i].first) == t.textOf(members[i + 1].first)) {
            continue;
        }
        members[kept++] = members[i];
    }
    members.resize(kept);
    const auto first = static_cast<uint32_t>(tree_->links.size());
    auto node = add({PlistType::Dict, Tree::Node::Scalar::None, first,
                     static_cast<uint32_t>(kept)});
    if (node) {
        for (const auto& [key, value] : members) {
            tree_->links.push_back(key);
            tree_->links.push_back(value);
        }
    }
    return node;
}

PlistDict TreeBuilder::finish(uint32_t root, PlistForm form)
{
    PlistDict dict;
    dict.form = form;
    dict.root = Tree::value(std::move(tree_), root);
    tree_ = std::make_shared<Tree>();
    for (size_t i = 0; i < dict.root.size(); ++i) {
        if (const auto s = dict.root.valueAt(i).string()) {
            dict.strings.emplace(dict.root.keyAt(i), *s);
        }
    }
    return dict;
}

}  // namespace plist_detail

PlistType PlistValue::type() const
{
    return tree_ ? tree_->nodes[index_].type : PlistType::Missing;
}

std::optional<std::string_view> PlistValue::string() const
{
    if (!isString()) {
        return std::nullopt;
    }
    return tree_->textOf(index_);
}

size_t PlistValue::size() const
{
    const PlistType t = type();
    return t == PlistType::Array || t == PlistType::Dict ? tree_->nodes[index_].count : 0;
}

PlistValue PlistValue::at(size_t i) const
{
    if (!isArray() || i >= size()) {
        return {};
    }
    return PlistValue(tree_, tree_->links[tree_->nodes[index_].first + i]);
}

std::string_view PlistValue::keyAt(size_t i) const
{
    if (!isDict() || i >= size()) {
        return {};
    }
    return tree_->textOf(tree_->links[tree_->nodes[index_].first + 2 * i]);
}

PlistValue PlistValue::valueAt(size_t i) const
{
    if (!isDict() || i >= size()) {
        return {};
    }
    return PlistValue(tree_, tree_->links[tree_->nodes[index_].first + 2 * i + 1]);
}

PlistValue PlistValue::get(std::string_view key) const
{
    size_t lo = 0;
    size_t hi = size();
    if (!isDict()) {
        return {};
    }
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const std::string_view k = keyAt(mid);
        if (k == key) {
            return valueAt(mid);
        }
        if (k < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return {};
}

namespace {

std::optional<uint64_t> scalarOf(const plist_detail::Tree* tree, uint32_t index,
                                 plist_detail::Tree::Node::Scalar want)
{
    if (tree == nullptr || tree->nodes[index].scalar != want) {
        return std::nullopt;
    }
    const auto& n = tree->nodes[index];
    return (uint64_t{n.first} << 32) | n.count;
}

}  // namespace

std::optional<int64_t> PlistValue::integer() const
{
    const auto v = scalarOf(tree_.get(), index_, plist_detail::Tree::Node::Scalar::Integer);
    return v ? std::optional<int64_t>(static_cast<int64_t>(*v)) : std::nullopt;
}

std::optional<int64_t> PlistValue::date() const
{
    const auto v = scalarOf(tree_.get(), index_, plist_detail::Tree::Node::Scalar::Date);
    return v ? std::optional<int64_t>(static_cast<int64_t>(*v)) : std::nullopt;
}

std::optional<uint64_t> PlistValue::uid() const
{
    return scalarOf(tree_.get(), index_, plist_detail::Tree::Node::Scalar::Uid);
}

std::optional<std::string_view> PlistValue::data() const
{
    if (type() != PlistType::Other ||
        tree_->nodes[index_].scalar != plist_detail::Tree::Node::Scalar::Data) {
        return std::nullopt;
    }
    return tree_->textOf(index_);
}

std::vector<std::string> PlistValue::stringItems() const
{
    std::vector<std::string> out;
    const size_t n = isArray() ? size() : 0;
    for (size_t i = 0; i < n; ++i) {
        if (const auto s = at(i).string()) {
            out.emplace_back(*s);
        }
    }
    return out;
}

}  // namespace velkin
