/*
 * Picks the method, path and body out of one raw HTTP request, matches method and path against a
 * fixed table and runs the handler bound to the first row that fits. A row's index, its Route
 * number less one and its handler's slot are the same position, so the three must change together.
 * Construction gives each slot a 404 answer, then binds the routes answered here, then the bus and
 * system sets, a later binding replacing an earlier one. Of the handlers defined here, health and
 * a live snapshot answer on the calling thread, while the rest hand their work to a main-thread
 * step.
 */
#include "Network/Routes/RequestRouter.hpp"

#include "Network/Http/ResponseWriter.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>

#include "Models/Uuid.hpp"
#include "Network/Routes/BodyField.hpp"
#include "Network/Routes/BusRoutes.hpp"
#include "Network/Http/ConsoleAssets.hpp"
#include "Network/DiagnosticsSessionPort.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Network/LocalAPIServer.hpp"
#include "Network/Routes/SystemRoutes.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Executor.hpp"

namespace veltro {

namespace {

using Route = RequestRouter::Route;

// One route's pattern. Matching goes component by component, so a placeholder takes exactly one
// piece of the path, and a path with more or fewer pieces than `count` cannot match.
struct Row {
    std::string_view method;
    std::array<std::string_view, 3> parts;  // "{id}" and "{name}" match any one component
    // How many of `parts` are in use; the entries past it are empty views and must not be
    // compared.
    std::size_t count;
    // The body's fields the route reads when there and defaults when left out: one of another
    // kind refuses the request before the route sees it.
    std::span<const BodyField::Optional> optional = {};
};

using enum BodyField::Kind;
// These lists cover only fields that may be left out. A field the route requires is not marked
// here, so its absence is for the handler to refuse.
constexpr BodyField::Optional kCrossoverFields[] = {{"enabled", flag}, {"type", text}, {"freq", number}, {"order", integer}};
constexpr BodyField::Optional kMeasurementRunFields[] = {{"directory", text}, {"busID", text}, {"inputUID", text},
                                                         {"levelDb", number},  {"mode", text},  {"path", text},
                                                         {"startHz", number},  {"endHz", number}};
// Left out, a save replaces a stored profile of the name; null or another kind says neither.
constexpr BodyField::Optional kProfileSaveFields[] = {{"replace", flag, true}};
constexpr BodyField::Optional kMetadataFields[] = {{"title", text}, {"artist", text}, {"album", text}, {"genre", text},
                                                   {"bpm", number},  {"mood", text},   {"isrc", text}};

// In match order; the row for route n is at n - 1.
constexpr std::array<Row, RequestRouter::kRouteCount> kTable{{
    {"GET", {"measurement"}, 1},
    {"GET", {"spectrum"}, 1},
    {"POST", {"measurement", "run"}, 2, kMeasurementRunFields},
    {"GET", {"status"}, 1},
    {"POST", {"keyboard-volume", "refresh"}, 2},
    {"GET", {"devices"}, 1},
    {"GET", {"profiles"}, 1},
    {"GET", {"health"}, 1},
    {"POST", {"master-volume"}, 1},
    {"POST", {"master-mute"}, 1},
    {"POST", {"processing", "start"}, 2},
    {"POST", {"processing", "stop"}, 2},
    {"POST", {"processing", "ab-compare"}, 2},
    {"POST", {"bus", "add"}, 2},
    {"POST", {"bus", "{id}", "volume"}, 3},
    {"POST", {"bus", "{id}", "mute"}, 3},
    {"POST", {"bus", "{id}", "eq"}, 3},
    {"POST", {"bus", "{id}", "delay"}, 3},
    {"POST", {"bus", "{id}", "crossover"}, 3, kCrossoverFields},
    {"POST", {"bus", "{id}", "enabled"}, 3},
    {"POST", {"bus", "{id}", "name"}, 3},
    {"POST", {"bus", "{id}", "device"}, 3},
    {"POST", {"bus", "{id}", "device-channel-offset"}, 3},
    {"POST", {"bus", "{id}", "channel-routing"}, 3},
    {"POST", {"bus", "{id}", "polarity"}, 3},
    {"POST", {"bus", "{id}", "solo"}, 3},
    {"POST", {"bus", "{id}", "output-cap"}, 3},
    {"POST", {"panic"}, 1},
    {"POST", {"panic", "clear"}, 2},
    {"DELETE", {"bus", "{id}"}, 2},
    {"POST", {"profile", "save"}, 2, kProfileSaveFields},
    {"POST", {"profile", "load"}, 2},
    {"POST", {"profile", "rename"}, 2},
    {"POST", {"profile", "duplicate"}, 2},
    {"DELETE", {"profile", "{name}"}, 2},
    {"POST", {"profile", "restore"}, 2},
    {"POST", {"metadata"}, 1, kMetadataFields},
    {"POST", {"window", "show"}, 2},
    {"POST", {"working-set", "dismiss-report"}, 2},
}};

// Splits without keeping empty pieces, so leading, trailing and doubled separators vanish:
// "/bus//7/" gives "bus" and "7". The pieces are views into `text` and last only as long as it
// does.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The start may equal the size after a trailing separator; that pass finds an empty piece,
    // drops it and moves the start past the size, which ends the loop.
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The body is all that follows the first blank line. A request without one yields an empty view,
// the same as a request whose body is empty.
std::string_view bodyText(std::string_view request) {
    const auto separator = request.find("\r\n\r\n");
    return separator == std::string_view::npos ? std::string_view{} : request.substr(separator + 4);
}

// Yields a JSON object or nothing. An absent body, malformed text and valid JSON of another kind,
// such as an array, all look alike to the caller, which is why route() looks at the text again for
// non-finite numbers.
std::optional<nlohmann::json> parseBody(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // With the last argument false the parser throws nothing and returns a discarded value, which
    // the next line tests.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// Walks a body that did not parse and names the field whose number is not
// finite: one too large for a double, or NaN / Infinity, which JSON lacks.
class NonFiniteNumberFinder : public nlohmann::json_sax<nlohmann::json> {
public:
    // Unset while no such number was found; set but empty when no key came before it, as in
    // [1e999].
    std::optional<std::string> field;

    // Returning true from these callbacks keeps the parser walking; only keys and the error matter
    // here, so the values are passed over.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    // Keeps the latest key, and the end of an object does not restore the outer one. A number
    // inside an array is therefore reported under the array's key: {"gains":[1,1e999]} names
    // "gains".
    bool key(string_t& name) override {
        key_ = name;
        return true;
    }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // The parser calls this where it gives up, so key_ still holds the key read last before the
    // bad value. False ends the walk.
    bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& error) override {
        // The token can run back over the key and its colon: keep the value's own text.
        std::string_view t = token;
        // Cuts after the last blank, colon, comma or bracket, so a token such as "a": N is reduced
        // to N.
        if (const auto cut = t.find_last_of(" \t\r\n:,["); cut != std::string_view::npos) t.remove_prefix(cut + 1);
        if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
        // 406 is the JSON library's id for a number that overflows a double, such as 1e999.
        const bool overflow = error.id == 406;
        // The lexer stops at the first character that fits no JSON token, so the word may be cut
        // short and only its first letter is tested. Text starting with "nu" is a broken null, not
        // a NaN, and stays an ordinary parse failure.
        const bool named = !t.empty() && (t.front() == 'N' || t.front() == 'n' || t.front() == 'I' || t.front() == 'i') &&
                           t.substr(0, 2) != "nu";
        if (overflow || named) field = key_;
        return false;
    }

private:
    std::string key_;
};

// Gives the message for a body whose parse stopped at a non-finite number, and nothing for text
// that is empty, parses, or is malformed in some other way. Non-strict parsing means text after
// the first complete value is not looked at.
std::optional<std::string> nonFiniteNumberError(std::string_view text) {
    if (text.empty()) return std::nullopt;
    NonFiniteNumberFinder finder;
    nlohmann::json::sax_parse(text, &finder, nlohmann::json::input_format_t::json, false);
    if (!finder.field) return std::nullopt;
    // With no key to name, the message speaks of numbers in general.
    if (finder.field->empty()) return std::string("Numbers must be finite");
    return "'" + *finder.field + "' must be a finite number";
}

// Pads to at least two digits and never shortens: 7 becomes "07" and 123 stays "123". Values must
// not be negative, since the zero would land before the minus sign.
void appendTwoDigits(std::string& out, long long value) {
    if (value < 10) out += '0';
    // Room for any 64-bit value with its sign, so the conversion cannot run out of space and its
    // error code is not checked.
    std::array<char, 24> buffer{};
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), r.ptr);
}

}  // namespace

// `owner` must not be null, and the server must outlive this router, which holds a plain reference
// to it. The handlers bound here capture `this`, so the router has to stay at one address.
RequestRouter::RequestRouter(const std::shared_ptr<LocalAPIServer>& owner)
    : context_(owner), owner_(*owner) {
    // Has to come first: it writes every slot, and run after the two installs it would replace
    // their handlers with the 404 answer.
    installDefaults();
    const auto bind = [this](Route route, Handler handler) { setHandler(route, std::move(handler)); };
    BusRoutes::install(context_, bind);
    SystemRoutes::install(context_, bind);
}

// Route numbers start at 1 and slots at 0, so Route 1 goes to slot 0. Whatever was bound there
// before is dropped.
void RequestRouter::setHandler(Route route, Handler handler) {
    handlers_[static_cast<std::size_t>(route) - 1] = std::move(handler);
}

// Builds texts such as "POST /bus/{id}/volume" from the table itself, in match order and with the
// placeholders left as written.
std::vector<std::string> RequestRouter::routeTexts() {
    std::vector<std::string> texts;
    texts.reserve(kTable.size());
    for (const Row& row : kTable) {
        std::string text(row.method);
        text += ' ';
        for (std::size_t i = 0; i < row.count; ++i) {
            text += '/';
            text += row.parts[i];
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// The span points at constants with static lifetime, so the caller may keep it; it is empty for a
// route that lists no such fields.
std::span<const BodyField::Optional> RequestRouter::optionalFields(Route route) {
    return kTable[static_cast<std::size_t>(route) - 1].optional;
}

// Builds the Allow value from the rows whose path fits, whatever their method. For /bus/add both
// POST /bus/add and DELETE /bus/{id} fit, which gives "POST, DELETE, OPTIONS". Empty means that no
// route has this path.
std::string RequestRouter::allowedMethods(const std::vector<std::string>& components) {
    std::string allow;
    for (const Row& row : kTable) {
        if (row.count != components.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < row.count && match; ++i)
            match = row.parts[i] == "{id}" || row.parts[i] == "{name}" || row.parts[i] == components[i];
        // A plain substring search is enough to avoid listing a method twice, because none of GET,
        // POST and DELETE is contained in another.
        if (!match || allow.find(row.method) != std::string::npos) continue;
        allow += std::string(row.method) + ", ";
    }
    return allow.empty() ? allow : allow + "OPTIONS";
}

// Rebuilt from the split components, so the query and doubled slashes are gone, while percent
// escapes stay as they were sent. route() cuts the leading "Not found: " off for its 405 text, so
// that prefix must stay the same in both places.
std::string RequestRouter::notFoundText(const Call& call) {
    std::string text = "Not found: " + call.method + " /";
    for (std::size_t i = 0; i < call.components.size(); ++i) {
        if (i > 0) text += '/';
        text += call.components[i];
    }
    return text;
}

// The order of the steps decides which answer wins: request line, console, table, OPTIONS, 405,
// then 404. The body's faults are reported only once a row has matched, so a bad body sent to an
// unknown path still gets the 404.
void RequestRouter::route(std::string_view request, std::shared_ptr<APIConnection> connection) {
    LocalAPIServer* const server = &owner_;
    Call call;
    call.connection = std::move(connection);

    // Request line: at most the first two space-separated tokens count.
    const std::string_view line = request.substr(0, request.find("\r\n"));
    std::array<std::string_view, 2> tokens{};
    std::size_t found = 0;
    std::size_t pos = 0;
    while (found < 2 && pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        // Only spaces were left, so there is no further token.
        if (pos >= line.size()) break;
        auto end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        tokens[found++] = line.substr(pos, end - pos);
        pos = end;
    }
    if (found < 2) {
        context_.replyError(call, 400, "Malformed request line");
        return;
    }
    call.method = std::string(tokens[0]);
    // Methods are accepted in any case by shifting ASCII letters only, independent of the locale;
    // the table holds upper case.
    for (char& c : call.method) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const std::string_view target = tokens[1];
    // The target split once at "?", empty pieces dropped; the query is not used.
    std::string_view path = target;
    // "/status?x=1" becomes "/status". With nothing before the mark the text after it is taken as
    // the path, so "?x" becomes "x", and a lone "?" is left as it is.
    if (const auto q = target.find('?'); q != std::string_view::npos) {
        if (q > 0) {
            path = target.substr(0, q);
        } else if (q + 1 < target.size()) {
            path = target.substr(q + 1);
        }
    }

    // Asked before the table, so a path the console answers does not reach any route.
    if (auto console = ConsoleAssets(server->consoleRoot()).response(call.method, path)) {
        server->sendResponse(call.connection, console->status, console->data, console->contentType,
                             call.method == "HEAD");
        return;
    }

    const std::string_view body = bodyText(request);
    call.body = parseBody(body);
    // The components are copied out of the request, as a handler may use them in a later
    // main-thread step.
    for (const auto piece : splitDroppingEmpty(path, '/')) call.components.emplace_back(piece);

    // POST /bus/7/mute first tries the volume row, which stores "7" as the id and then fails on
    // its last part; the id is cleared and the next row, index 15, matches as route 16.
    for (std::size_t r = 0; r < kTable.size(); ++r) {
        const Row& row = kTable[r];
        if (row.method != call.method || row.count != call.components.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < row.count && match; ++i) {
            const auto part = row.parts[i];
            if (part == "{id}") {
                // Taken as sent; whether it is a valid id is left to the handler.
                call.busId = call.components[i];
            } else if (part == "{name}") {
                // Decoding comes after the split, so an escaped slash stays within one name
                // instead of making a second component. Text that cannot be decoded is used as
                // sent.
                const auto decoded = ConsoleAssets::percentDecode(call.components[i]);
                call.name = decoded ? *decoded : call.components[i];
            } else if (part != call.components[i]) {
                match = false;
            }
        }
        if (!match) {
            // A row can fill these before a later part fails, and they must not leak into the next
            // row's match.
            call.busId.clear();
            call.name.clear();
            continue;
        }
        call.route = static_cast<Route>(r + 1);
        // Only a non-finite number is refused here. With any other unusable body the call goes on
        // without one, and the route decides whether it needs it.
        if (!call.body) {
            if (auto error = nonFiniteNumberError(body)) {
                context_.replyError(call, 400, *error);
                return;
            }
        }
        if (auto refusal = BodyField::kindRefusal(call.body, row.optional)) {
            context_.replyError(call, 400, *refusal);
            return;
        }
        // The call is moved away, so nothing may read it after this line.
        handlers_[r](std::move(call));
        return;
    }
    // No row has this method, so each OPTIONS request the console did not answer ends here with
    // 204, whether its path is known or not.
    if (call.method == "OPTIONS") {
        server->sendResponse(call.connection, 204, std::make_shared<const std::string>(), "application/json", false);
        return;
    }
    // A known path asked with another method (HEAD included): 405 naming the methods it has.
    if (const std::string allow = allowedMethods(call.components); !allow.empty()) {
        std::string message = "Method not allowed: " + notFoundText(call).substr(std::string_view("Not found: ").size());
        // If the message cannot be turned into JSON, the 405 still goes out with an empty body.
        const auto text = ResponseWriter::jsonText(nlohmann::json{{"error", message}});
        server->sendResponse(call.connection, 405, std::make_shared<const std::string>(text ? *text : std::string()),
                             "application/json", call.method == "HEAD", allow);
        return;
    }
    context_.replyError(call, 404, notFoundText(call));
}

// Adds two spans: process start to the server's initialisation, and what the uptime clock has
// counted since processClock(). With 1.5 s and 3723.6 s the sum is 3725.1, reported as 3725
// seconds and "01:02:05".
void RequestRouter::health(const Call& call) const {
    LocalAPIServer* const server = &owner_;
    double u = (server->initializedAt() - server->processStartTime()) +
               (server->clock().uptimeSeconds() - server->processClock());
    // Written as a negation so that NaN, which fails every comparison, also becomes zero.
    if (!(u >= 0.0)) u = 0.0;
    // Keeps the cast below in range; converting a double too large for the integer type is
    // undefined.
    if (u > 9.0e15) u = 9.0e15;
    const auto seconds = static_cast<long long>(u);
    std::string uptime;
    // Hours are not folded into days, so a hundred hours read "100:00:00".
    appendTwoDigits(uptime, seconds / 3600);
    uptime += ':';
    appendTwoDigits(uptime, (seconds % 3600) / 60);
    uptime += ':';
    appendTwoDigits(uptime, seconds % 60);
    context_.reply(call, 200,
                   nlohmann::json{{"service", "veltro-dsp"},
                                  {"version", server->appVersion()},
                                  {"port", server->boundPort()},
                                  {"audioBackend", server->audioBackend()},
                                  {"uptime", uptime},
                                  {"uptimeSeconds", seconds}});
}

void RequestRouter::installDefaults() {
    // A row answers as an unknown path until a handler is bound; the bus and
    // system route sets bind theirs after these.
    for (auto& handler : handlers_) {
        // Leaves no slot empty, since route() calls the handler without testing it.
        handler = [this](Call call) { context_.replyError(call, 404, notFoundText(call)); };
    }
    // Nothing refreshes the documents while the controller's tick sleeps: the read does it first.
    auto document = [this](APIReadSnapshots::Text (APIReadSnapshots::*read)() const) {
        // Captures the member pointer by value, because the handler outlives the lambda that makes
        // it.
        return [this, read](Call call) {
            // While the snapshots are live the stored text is sent at once, without waiting for
            // the main thread.
            if (owner_.snapshotsLive()) {
                owner_.sendResponse(call.connection, 200, (owner_.snapshots().*read)(), "application/json", false);
                return;
            }
            context_.onMain(std::move(call), [read](LocalAPIServer& server, const LocalAPIGroups&, Call& c) {
                // Must precede the read below, or the reply would carry the documents from before
                // the tick went to sleep.
                server.refreshReadSnapshots();
                server.sendResponse(c.connection, 200, (server.snapshots().*read)(), "application/json", false);
            });
        };
    };
    setHandler(Route::Measurement, document(&APIReadSnapshots::readMeasurement));
    setHandler(Route::Spectrum, document(&APIReadSnapshots::readSpectrum));
    setHandler(Route::Status, document(&APIReadSnapshots::readStatus));
    setHandler(Route::Health, [this](Call call) { health(call); });

    setHandler(Route::KeyboardVolumeRefresh, [this](Call call) {
        context_.onMain(std::move(call), [](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
            // The status in the reply is read after this call and in the same main-thread step.
            api.keyboardVolume->refreshKeyboardControl();
            server.sendResponse(c.connection, 200,
                                nlohmann::json{{"keyboardVolumeStatus", api.readings.master->keyboardStatus().get()}});
        });
    });
    setHandler(Route::Devices, [this](Call call) {
        context_.onMain(std::move(call), [](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
            // Refreshed first, so the list is built from the devices known after the refresh.
            api.buses->refreshDevices();
            const auto devices = api.buses->availableOutputDevices();
            nlohmann::json list = nlohmann::json::array();
            for (const auto& device : devices) {
                list.push_back({{"uid", device.uid},
                                {"name", device.name},
                                {"label", device.label(api.buses->availableOutputDevices())},
                                {"channels", device.channelCount},
                                {"sampleRate", device.sampleRate}});
            }
            server.sendResponse(c.connection, 200, nlohmann::json{{"devices", list}});
        });
    });
    setHandler(Route::Profiles, [this](Call call) {
        context_.onMain(std::move(call), [](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
            // A folder that cannot be read is no empty list.
            if (auto problem = api.profiles->profilesListingProblem())
                return server.sendResponse(c.connection, 500, nlohmann::json{{"error", "Profiles could not be listed: " + *problem}});
            // Holds nothing when no profile is active, which the reply shows as null.
            const std::optional<std::string>& active = api.readings.profiles->activeProfile().get();
            nlohmann::json unreadable = nlohmann::json::array();
            // These names come from the listed profiles, so one can appear under "profiles" as
            // well as here.
            for (const auto& profile : api.profiles->unreadableProfiles())
                unreadable.push_back({{"name", profile.name}, {"reason", profile.reason}});
            nlohmann::json deleted = nlohmann::json::array();
            for (const auto& kept : api.profiles->keptDeletions())
                deleted.push_back({{"name", kept.name},
                                   {"undoSeconds", kept.secondsLeft},
                                   {"beforeLastQuit", kept.beforeLastQuit},
                                   {"replacedByImport", kept.replacedByImport}});
            server.sendResponse(c.connection, 200,
                                nlohmann::json{{"profiles", api.profiles->availableProfiles()},
                                               {"active", active ? nlohmann::json(*active) : nlohmann::json()},
                                               {"unreadable", std::move(unreadable)},
                                               {"deleted", std::move(deleted)}});
        });
    });
    // The bus id is checked before the main-thread hop, as it needs no program state; a request
    // without one passes. The main step then refuses in order: no session 503, a running
    // measurement 409, an unusable directory 400.
    setHandler(Route::MeasurementRun, [this](Call call) {
        // A bus named by text that names none would measure another bus unsaid.
        if (const auto bus = BodyField::text(call.body, "busID"); bus && !Uuid::parse(*bus))
            return context_.replyError(call, 400, "Invalid bus ID");
        context_.onMain(std::move(call), [](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
            DiagnosticsSessionPort* session = api.readings.diagnostics->diagnosticsSession();
            if (!session) {
                server.sendResponse(c.connection, 503, nlohmann::json{{"error", "DSP engine not available"}});
                return;
            }
            if (session->isBusy()) {
                server.sendResponse(c.connection, 409, nlohmann::json{{"error", "Measurement is active"}});
                return;
            }
            const auto resolved = session->resolveDirectory(BodyField::text(c.body, "directory"),
                                                            session->measurementRoot());
            // The result holds either the directory or, as a string, the reason it was refused,
            // which goes to the client as it is.
            if (const auto* failure = std::get_if<std::string>(&resolved)) {
                server.sendResponse(c.connection, 400, nlohmann::json{{"error", *failure}});
                return;
            }
            // The session is taken now and the run starts in a later main step, after the
            // reply; the measurement document describes the new run before the reply leaves, as
            // every document does after a main step's reply.
            const auto id = session->runDiagnostic(c.body ? *c.body : nlohmann::json::object());
            // The session can still decline after the isBusy() test above, and no id means that no
            // run was accepted.
            if (!id) {
                server.sendResponse(c.connection, 409, nlohmann::json{{"error", "Measurement is active"}});
                return;
            }
            // Confirms acceptance, not completion; the id is the one the session gave this run.
            server.sendResponse(c.connection, 200, nlohmann::json{{"accepted", true}, {"id", *id}});
        });
    });
}

}  // namespace veltro
