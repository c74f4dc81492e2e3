/*
 * Turns the text of an update record into a VersionInfo or a failure that says why. The text must
 * parse as JSON and be an object before any key is read.
 */
#include "Network/VersionInfo.hpp"

#include <nlohmann/json.hpp>

#include "Models/JsonObjectReader.hpp"
#include "Platform/Text/JsonText.hpp"

namespace veltro {

Decoded<VersionInfo> VersionInfo::fromJSONText(std::string_view text) {
    const nlohmann::json document = jsontext::parse(text);
    if (document.is_discarded()) return Decoded<VersionInfo>::failure("the update record is no JSON");
    if (!document.is_object()) return Decoded<VersionInfo>::failure("the update record is no JSON object");
    JsonObjectReader r(document, "");
    VersionInfo info;
    r.require("version", info.version);
    r.require("build", info.build);
    r.require("releaseNotes", info.releaseNotes);
    r.require("downloadURL", info.downloadURL);
    r.require("releaseDate", info.releaseDate);
    r.readOptional("minimumVersion", info.minimumVersion);
    // Checked once, after all the keys, so a partly filled info never leaves as a success.
    if (!r.ok()) return Decoded<VersionInfo>::failure(r.error());
    // From here on, a minimumVersion that holds a value is not empty.
    if (info.minimumVersion && info.minimumVersion->empty()) info.minimumVersion.reset();
    return info;
}

}  // namespace veltro
