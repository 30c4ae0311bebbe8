// JSON form of the scan records; the page reads the keys in this order.
#include "commands/scan/scan_types.hpp"

namespace halvix::commands::scan {

void to_json(json& out, const ScannedItem& item) {
    out = json{{"id", item.id}, {"title", item.title}, {"path", item.path}};
}

void to_json(json& out, const ScannedFolder& folder) {
    out = json{{"id", folder.id}, {"title", folder.title}, {"path", folder.path}, {"items", folder.items}};
}

} // namespace halvix::commands::scan
