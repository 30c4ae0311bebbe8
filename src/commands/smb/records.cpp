// The SMB command records and their pure helpers.
#include "commands/smb/records.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace halvix::commands::smb {

namespace {

// Upper-cases for substring tests against ASCII needles: ASCII letters, plus the characters whose
// full upper-case mapping holds ASCII letters (dotless i, long s, sharp s, the Latin ligatures and
// a few letters that gain a combining mark). Every other non-ASCII character stays as it is, so
// it can never complete a match.
std::string upper_for_matching(std::string_view text) {
    static const std::array<std::pair<std::string_view, std::string_view>, 17> special = {{
        {"\u0131", "I"},
        {"\u017F", "S"},
        {"\u00DF", "SS"},
        {"\u0149", "\u02BCN"},
        {"\u01F0", "J\u030C"},
        {"\u1E96", "H\u0331"},
        {"\u1E97", "T\u0308"},
        {"\u1E98", "W\u030A"},
        {"\u1E99", "Y\u030A"},
        {"\u1E9A", "A\u02BE"},
        {"\uFB00", "FF"},
        {"\uFB01", "FI"},
        {"\uFB02", "FL"},
        {"\uFB03", "FFI"},
        {"\uFB04", "FFL"},
        {"\uFB05", "ST"},
        {"\uFB06", "ST"},
    }};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            ++i;
            continue;
        }
        // No key in the table is the start of another, so at most one entry fits here. The whole
        // key is then skipped: the three bytes of U+FB03 become "FFI".
        auto found = std::ranges::find_if(
            special, [&](const auto& entry) { return text.substr(i).starts_with(entry.first); });
        if (found != special.end()) {
            out += found->second;
            i += found->first.size();
        } else {
            // One byte of any other character is copied unchanged. Its following bytes are 0x80 or
            // above too and take the same way, so the character comes out whole.
            out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return out;
}

} // namespace

void to_json(json& out, const SmbConnectivityResult& result) {
    out = json::object();
    out["status"] = result.status;
    out["code"] = result.code ? json(*result.code) : json(nullptr);
    out["access"] = result.access ? json(*result.access) : json(nullptr);
}

SmbConnectivityResult connectivity_success(std::string access) {
    return {"ok", std::nullopt, std::move(access)};
}

SmbConnectivityResult connectivity_error(std::string code) {
    return {"error", std::move(code), std::nullopt};
}

// The order of the table decides, not the place in the text: a text with both "Bad Network Name"
// and "Access Denied" gives share_not_found. Since the text is upper-cased first, the needles must
// be upper-case throughout, even the X of the codes: "0xC000006D" is searched as "0XC000006D".
std::string classify_smb_error(std::string_view error_text) {
    static const std::array<std::pair<std::string_view, std::string_view>, 9> table = {{
        {"INVALID UNC", "invalid_address"},
        {"0XC000000D", "invalid_address"},
        {"BAD NETWORK NAME", "share_not_found"},
        {"0XC00000CC", "share_not_found"},
        {"LOGON FAILURE", "credentials_required"},
        {"0XC000006D", "credentials_required"},
        {"ACCESS DENIED", "credentials_required"},
        {"0XC0000022", "credentials_required"},
        {"SSPI", "credentials_required"},
    }};
    auto upper = upper_for_matching(error_text);
    for (const auto& [needle, code] : table)
        if (upper.find(needle) != std::string::npos)
            return std::string(code);
    // A text without a needle ends here, an empty one included, so an unknown failure counts as a
    // network problem and not as a wrong login.
    return "network_unreachable";
}

bool is_audio_file(std::string_view name) {
    // The last dot counts: "live.v2.OGG" is tested as "ogg", and a name ending in a dot as an
    // empty extension.
    auto dot = name.rfind('.');
    // Lower-casing ASCII is enough: no other character lower-cases into these extensions.
    auto extension = ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
    return std::ranges::find(scan::AUDIO_EXTENSIONS, extension) != scan::AUDIO_EXTENSIONS.end();
}

ScannedFolder build_scanned_folder(std::string key, std::vector<ScannedItem> items,
                                   std::string_view share_url) {
    auto slash = key.rfind('/');
    ScannedFolder folder;
    // For the key "rock/live" the title is "live" and the id is the share's URL plus "/rock/live".
    // The root's key "." stays its title, while its id is the bare URL with no "/." added.
    folder.title = slash == std::string::npos ? key : key.substr(slash + 1);
    folder.id = key == "." ? std::string(share_url) : std::string(share_url) + "/" + key;
    // The key is moved only now, because the title and the id are built from it.
    folder.path = std::move(key);
    folder.items = std::move(items);
    return folder;
}

void to_json(json& out, const ScanResult& result) {
    out = json::object();
    out["folders"] = result.folders;
}

} // namespace halvix::commands::smb
