#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velkin {

// One JSON object written field by field into a string, for the lines and breadcrumbs the mover
// writes per item: the same text nlohmann's compact dump gives (strings with invalid UTF-8 get
// U+FFFD, as its "replace" handler does), without building an object per line.
class JsonText {
public:
    JsonText& text(std::string_view key, std::string_view value);
    JsonText& integer(std::string_view key, int64_t value);
    JsonText& count(std::string_view key, uint64_t value);
    JsonText& flag(std::string_view key, bool value);
    // A path: a string when it is UTF-8, otherwise {"hex": "<its bytes in hex>"}.
    JsonText& path(std::string_view key, std::string_view value);
    // The object, closed; the builder is left empty.
    std::string done();

private:
    void key(std::string_view key);
    std::string out_;
};

}  // namespace velkin
