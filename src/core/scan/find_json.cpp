#include "core/scan/find_json.h"

#include <nlohmann/json.hpp>

#include "core/format.h"

namespace velkin {

std::string findJsonLine(const std::string& app, const Hit& hit, const std::string& origin)
{
    nlohmann::ordered_json line = {
        {"app", app},
        {"path", hit.Path},
        {"kind", label(hit.Kind)},
        {"scope", label(hit.Scope)},
        {"size", hit.SizeBytes},
        {"size_text", formatBytes(hit.SizeBytes)},
        {"reason", hit.Reason},
        {"selected", hit.Selected},
    };
    if (!origin.empty()) {
        line["installed_by"] = origin;
    }
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velkin
