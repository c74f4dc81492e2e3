/*
 * Turns a JSON description of simulated audio hardware into device, signal and input specs, and
 * adds these to the simulated hardware. Parsing goes from the root to the output devices, then the
 * default output, the capture signal and the inputs, which come last because their room paths
 * refer to devices by uid. Each JSON object is read through a Reader that leaves absent fields at
 * their defaults and remembers whether anything failed. Room paths given as reflections and modes
 * are rendered to impulse responses, then varied for each seat by a seeded generator. Applying a
 * parsed description is a separate step, one overload for outputs and one for inputs.
 */
#include "Platform/Audio/Simulated/SimulatedHardwareDescription.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>

#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Text/JsonText.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

using json = nlohmann::json;

// Strict reading of one JSON object: every key must be known, every value of its type.
class Reader {
public:
    // Keeps a reference to the object and the raw error pointer, so both must outlive the Reader.
    // A null error pointer drops the message, but ok() still turns false.
    Reader(const json& object, std::string path, std::string* error)
        : object_(object), path_(std::move(path)), error_(error) {}

    // Once false it stays false, so a caller can read many fields in a row and test once at the
    // end.
    bool ok() const { return ok_; }

    // Called before the fields are read, so a misspelt optional key is reported and does not
    // silently leave the default in place.
    bool checkKeys(std::initializer_list<const char*> known) {
        if (!object_.is_object()) return fail(path_, "must be an object");
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            bool found = false;
            for (const char* k : known) found = found || it.key() == k;
            if (!found) return fail(path_ + "." + it.key(), "is not a known field");
        }
        return true;
    }

    // A key whose value is null still counts as present, so the typed readers below reject it and
    // do not fall back to the default.
    const json* find(const char* key) const {
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    // Here required means only that the key is present; an empty string passes, which is why
    // callers test the uid again.
    void string(const char* key, std::string& out, bool required = false) {
        const json* v = find(key);
        if (!v) {
            if (required) fail(path_ + "." + key, "is required");
            return;
        }
        if (!v->is_string()) return void(fail(path_ + "." + key, "must be a string"));
        out = v->get<std::string>();
    }

    // Both bounds are inclusive, and a whole number such as 48000 is accepted as well. The output
    // is written only once every test has passed.
    void number(const char* key, double& out, double min = -std::numeric_limits<double>::infinity(),
                double max = std::numeric_limits<double>::infinity()) {
        const json* v = find(key);
        if (!v) return;
        if (!v->is_number()) return void(fail(path_ + "." + key, "must be a number"));
        const double x = v->get<double>();
        if (!std::isfinite(x) || x < min || x > max) return void(fail(path_ + "." + key, "is out of range"));
        out = x;
    }

    template <typename Int>
    void integer(const char* key, Int& out, Int min = std::numeric_limits<Int>::min(),
                 Int max = std::numeric_limits<Int>::max()) {
        const json* v = find(key);
        if (!v) return;
        if (!v->is_number_integer()) return void(fail(path_ + "." + key, "must be a whole number"));
        // The JSON library keeps non-negative whole numbers as unsigned and negative ones as
        // signed, hence two branches. Comparing in 64 bits before the cast matters: 5000000000
        // read into 32 bits would otherwise become 705032704.
        if (v->is_number_unsigned()) {
            const auto x = v->get<std::uint64_t>();
            if (x > static_cast<std::uint64_t>(max)) return void(fail(path_ + "." + key, "is out of range"));
            out = static_cast<Int>(x);
            // The output is already overwritten when this test fails, so the caller has to drop
            // the whole result once ok() is false.
            if (out < min) fail(path_ + "." + key, "is out of range");
            return;
        }
        const auto x = v->get<std::int64_t>();
        // The x >= 0 guard matters for signed targets: without it, a permitted -5 would turn into
        // a huge unsigned value and fail the upper bound.
        if (x < static_cast<std::int64_t>(min) || (x >= 0 && static_cast<std::uint64_t>(x) > static_cast<std::uint64_t>(max)))
            return void(fail(path_ + "." + key, "is out of range"));
        out = static_cast<Int>(x);
    }

    void boolean(const char* key, bool& out) {
        const json* v = find(key);
        if (!v) return;
        if (!v->is_boolean()) return void(fail(path_ + "." + key, "must be true or false"));
        out = v->get<bool>();
    }

    // Only the first failure writes the message, so later reads on the same Reader cannot replace
    // the cause. A nested Reader has its own flag but may share the error string, so callers
    // return as soon as a nested one fails. The false result lets bool functions return the call
    // directly.
    bool fail(const std::string& where, const std::string& what) {
        if (ok_ && error_) *error_ = where + " " + what;
        ok_ = false;
        return false;
    }

    const std::string& path() const { return path_; }

private:
    const json& object_;
    std::string path_;
    std::string* error_;
    bool ok_ = true;
};

// A single number stands for a range of one value: 44100 becomes {44100, 44100}. A pair may have
// equal ends, but not a minimum above its maximum.
bool readRange(Reader& r, const json& v, const std::string& where, AudioValueRange& out) {
    if (v.is_number()) {
        const double x = v.get<double>();
        if (!std::isfinite(x) || x <= 0) return r.fail(where, "must be a positive number");
        out = {x, x};
        return true;
    }
    if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) {
        out = {v[0].get<double>(), v[1].get<double>()};
        if (!std::isfinite(out.minimum) || !std::isfinite(out.maximum) || out.minimum > out.maximum)
            return r.fail(where, "must be [minimum, maximum]");
        return true;
    }
    return r.fail(where, "must be a number or [minimum, maximum]");
}

// A list that is present replaces all three defaults, and null or missing entries mean no control.
// So [null, {"value": 0.5}] leaves element 0 without a control, gives element 1 a settable control
// at 0.5, and leaves element 2 without one.
bool readControls(Reader& r, const char* key, std::array<std::optional<SimulatedControl>, 3>& out) {
    const json* v = r.find(key);
    if (!v) return true;
    const std::string where = r.path() + "." + key;
    if (!v->is_array() || v->size() > 3) return r.fail(where, "must be a list of up to 3 elements");
    out = {};
    for (std::size_t i = 0; i < v->size(); ++i) {
        const json& e = (*v)[i];
        if (e.is_null()) continue;
        // This nested Reader gets no error pointer, because its failures are reported through the
        // outer one, with the element's path.
        Reader c(e, where + "[" + numtext::integer(i) + "]", nullptr);
        if (!c.checkKeys({"settable", "value"})) return r.fail(c.path(), "must be null or {\"settable\", \"value\"}");
        SimulatedControl control;
        // Read as a double because number() takes no float, and narrowed only after the range
        // test.
        double value = control.value;
        c.boolean("settable", control.settable);
        c.number("value", value, 0.0, 1.0);
        if (!c.ok()) return r.fail(c.path(), "has a wrong field");
        control.value = static_cast<float>(value);
        out[i] = control;
    }
    return true;
}

// Starts from the defaults of SimulatedDeviceSpec and overwrites the fields that are present. Most
// failures are left in the Reader and tested once at the end, so reading goes on after an error
// but no half-read spec is returned.
std::optional<SimulatedDeviceSpec> readDevice(const json& v, const std::string& where, std::string* error) {
    Reader r(v, where, error);
    if (!r.checkKeys({"uid", "name", "rate", "rates", "streams", "bufferFrames", "bufferFrameRange",
                      "grantedBufferFrames", "latency", "safetyOffset", "driftPpm", "jitterSeconds", "jitterSeed",
                      "rateScalarValid", "hostTimeValid", "volume", "mute", "rateChange", "rateChangeDelayMs"}))
        return std::nullopt;
    SimulatedDeviceSpec d;
    r.string("uid", d.uid, true);
    r.string("name", d.name, true);
    r.number("rate", d.nominalRate, 1.0, 1e6);
    if (const json* rates = r.find("rates")) {
        if (!rates->is_array() || rates->empty()) {
            r.fail(where + ".rates", "must be a non-empty list");
        } else {
            // A given list replaces the default rates and does not extend them.
            d.availableRates.clear();
            for (std::size_t i = 0; i < rates->size() && r.ok(); ++i) {
                AudioValueRange range;
                if (readRange(r, (*rates)[i], where + ".rates[" + numtext::integer(i) + "]", range))
                    d.availableRates.push_back(range);
            }
        }
    }
    if (const json* streams = r.find("streams")) {
        if (!streams->is_array()) {
            r.fail(where + ".streams", "must be a list");
        } else {
            // An empty list is allowed here, unlike for rates, and yields a device with no output
            // streams. Leaving the key out keeps the single default stream.
            d.outputStreams.clear();
            for (std::size_t i = 0; i < streams->size() && r.ok(); ++i) {
                Reader s((*streams)[i], where + ".streams[" + numtext::integer(i) + "]", error);
                if (!s.checkKeys({"channels", "latency"})) return std::nullopt;
                SimulatedStreamSpec stream;
                s.integer<std::uint32_t>("channels", stream.channels, 0, 64);
                s.integer<std::uint32_t>("latency", stream.latencyFrames);
                // The nested Reader has already written the message, and the outer one does not
                // know of the failure, so this has to return at once.
                if (!s.ok()) return std::nullopt;
                d.outputStreams.push_back(stream);
            }
        }
    }
    r.integer<std::uint32_t>("bufferFrames", d.bufferFrames, 1, 65536);
    if (const json* range = r.find("bufferFrameRange")) readRange(r, *range, where + ".bufferFrameRange", d.bufferFrameRange);
    // Presence is tested first so that the optional stays empty when the key is absent; otherwise
    // the device would be granted 0 frames.
    if (r.find("grantedBufferFrames")) {
        std::uint32_t g = 0;
        r.integer<std::uint32_t>("grantedBufferFrames", g, 1, 65536);
        d.grantedBufferFrames = g;
    }
    r.integer<std::uint32_t>("latency", d.latencyFrames);
    r.integer<std::uint32_t>("safetyOffset", d.safetyOffsetFrames);
    r.number("driftPpm", d.driftPpm, -10000.0, 10000.0);
    r.number("jitterSeconds", d.jitterSeconds, 0.0, 1.0);
    r.integer<std::uint64_t>("jitterSeed", d.jitterSeed);
    r.boolean("rateScalarValid", d.rateScalarValid);
    r.boolean("hostTimeValid", d.hostTimeValid);
    if (r.ok()) readControls(r, "volume", d.volume);
    if (r.ok()) readControls(r, "mute", d.mute);
    std::string rateChange;
    r.string("rateChange", rateChange);
    if (rateChange == "refuse") {
        d.rateChange = SimulatedDeviceSpec::RateChange::Refuse;
    } else if (rateChange == "acceptIgnore") {
        d.rateChange = SimulatedDeviceSpec::RateChange::AcceptIgnore;
    } else if (!rateChange.empty() && rateChange != "apply") {
        r.fail(where + ".rateChange", "must be \"apply\", \"refuse\" or \"acceptIgnore\"");
    }
    double delayMs = 0;
    r.number("rateChangeDelayMs", delayMs, 0.0, 60000.0);
    // Milliseconds to nanoseconds: 250 becomes 250,000,000. The 60000 ms limit gives 6e10, which
    // needs the 64-bit type.
    d.rateChangeDelayNanos = static_cast<std::int64_t>(delayMs * 1e6);
    if (r.ok() && d.uid.empty()) r.fail(where + ".uid", "must not be empty");
    if (!r.ok()) return std::nullopt;
    return d;
}

// All kinds share one set of keys. The kind is settled first because the default amplitude and the
// need for a path depend on it.
std::optional<SimulatedSignalSpec> readSignal(const json& v, const std::string& where, std::string* error) {
    Reader r(v, where, error);
    if (!r.checkKeys({"kind", "amplitude", "frequency", "rightFrequency", "endFrequency", "durationSeconds", "seed",
                      "path", "loop"}))
        return std::nullopt;
    SimulatedSignalSpec s;
    std::string kind;
    r.string("kind", kind, true);
    using K = SimulatedSignalSpec::Kind;
    if (kind == "silence") {
        s.kind = K::Silence;
    } else if (kind == "sine") {
        s.kind = K::Sine;
    } else if (kind == "noise") {
        s.kind = K::Noise;
    } else if (kind == "sweep") {
        s.kind = K::Sweep;
    } else if (kind == "wav") {
        s.kind = K::Wav;
        // Set before the amplitude field is read, so a value in the description still wins over
        // this default.
        s.amplitude = 1.0;
    } else if (r.ok()) {
        // Reached only when kind was a string that matched nothing; a missing or mistyped kind has
        // already been reported.
        r.fail(where + ".kind", "must be \"silence\", \"sine\", \"noise\", \"sweep\" or \"wav\"");
    }
    r.number("amplitude", s.amplitude, 0.0, 16.0);
    r.number("frequency", s.frequency, 0.0, 1e6);
    // The optional is filled only when the key is present, so the signal can tell "no separate
    // right frequency" from a frequency of 0.
    if (r.find("rightFrequency")) {
        double f = 0;
        r.number("rightFrequency", f, 0.0, 1e6);
        s.rightFrequency = f;
    }
    r.number("endFrequency", s.endFrequency, 0.0, 1e6);
    r.number("durationSeconds", s.durationSeconds, 0.001, 3600.0);
    r.integer<std::uint64_t>("seed", s.seed);
    r.string("path", s.path, s.kind == K::Wav);
    r.boolean("loop", s.loop);
    if (!r.ok()) return std::nullopt;
    return s;
}

// A transport code: a number, or four characters read as a big-endian code ("ccwl").
bool readTransport(Reader& r, std::uint32_t& out) {
    const json* v = r.find("transport");
    if (!v) return true;
    if (v->is_string()) {
        // The length is counted in bytes, so four non-ASCII characters would be refused.
        const std::string code = v->get<std::string>();
        if (code.size() != 4) return r.fail(r.path() + ".transport", "must be a number or four characters");
        out = 0;
        // Each byte is shifted in from the right: "ccwl" gives 0x6363776C. The unsigned cast keeps
        // a byte above 127 from being sign-extended over the bytes already read.
        for (char c : code) out = (out << 8) | static_cast<unsigned char>(c);
        return true;
    }
    r.integer<std::uint32_t>("transport", out);
    return r.ok();
}

// A room response made from its parts at `rate`: the direct sound, the reflections
// (delay after it, gain) and the modes as peaking filters (the cookbook form) over all
// of it, long enough for the slowest mode to decay by 60 dB (at most 2 s).
std::vector<float> roomResponse(const std::vector<std::pair<double, double>>& reflections,
                                const std::vector<std::array<double, 3>>& modes, double rate) {
    // At least 50 ms, and 50 ms past the latest reflection, so every tap has room after it.
    double seconds = 0.05;
    for (const auto& [delay, gain] : reflections) seconds = std::max(seconds, delay + 0.05);
    // 60 dB is a factor of 1000 and ln 1000 is about 6.9, hence 7 time constants of q / (pi * hz).
    // A 50 Hz mode with q 10 asks for about 0.446 s plus the 0.05 s margin.
    for (const auto& [hz, gainDb, q] : modes) seconds = std::max(seconds, 7.0 * q / (std::numbers::pi * hz) + 0.05);
    // The 2 s cap limits the cost of low, narrow modes: 10 Hz with q 30 would ask for more than 6
    // s. The extra sample keeps the response from being empty.
    std::vector<double> h(static_cast<std::size_t>(std::min(seconds, 2.0) * rate) + 1, 0.0);
    h[0] = 1.0;
    for (const auto& [delay, gain] : reflections) {
        // Rounds to the nearest sample: 5 ms at 48000 Hz is index 240. Gains are added, so
        // reflections that share a sample sum up, and one with delay 0 changes the direct sound.
        const auto at = static_cast<std::size_t>(std::lround(delay * rate));
        if (at < h.size()) h[at] += gain;
    }
    // The filters run one after another in place, each over the output of the one before. They
    // come after the reflections so that the modes colour these as well as the direct sound.
    for (const auto& [hz, gainDb, q] : modes) {
        // The gain at the centre frequency is a squared, hence the division by 40: 6 dB gives a of
        // about 1.41 and a peak gain of about 2. At 0 dB a is 1, the numerator equals the
        // denominator, and the filter changes nothing.
        const double a = std::pow(10.0, gainDb / 40.0), w = 2.0 * std::numbers::pi * hz / rate;
        const double alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha / a;
        const double b0 = (1.0 + alpha * a) / a0, b1 = -2.0 * std::cos(w) / a0, b2 = (1.0 - alpha * a) / a0;
        const double a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha / a) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : h) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // The order matters: the older values shift first, and x1 takes the input sample
            // before v is overwritten with the output.
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = y;
        }
    }
    return std::vector<float>(h.begin(), h.end());
}

// A room path as described: its response given by parts when `byParts`, made from them
// at `rate`, so each seat can move them.
struct DescribedPath {
    // For a path given by parts, this already holds the response rendered from them as described,
    // which is what seat 0 uses.
    SimulatedRoomPath path;
    bool byParts = false;
    std::vector<std::pair<double, double>> reflections;
    std::vector<std::array<double, 3>> modes;
    // The sample rate of the rendered response, kept so that other seats render theirs at the same
    // rate.
    double rate = 48000.0;
};

// Takes the devices already parsed, because a response made from parts has to be rendered at the
// rate of the device it belongs to. A path gives either samples or parts.
std::optional<DescribedPath> readRoomPath(const json& v, const std::string& where, std::string* error,
                                          const std::vector<SimulatedDeviceSpec>& devices) {
    Reader r(v, where, error);
    if (!r.checkKeys({"device", "gain", "delaySeconds", "channels", "impulseResponse", "reflections", "modes"}))
        return std::nullopt;
    SimulatedRoomPath path;
    r.string("device", path.deviceUID, true);
    r.number("gain", path.gain, 0.0, 1000.0);
    r.number("delaySeconds", path.delaySeconds, 0.0, 10.0);
    if (const json* channels = r.find("channels")) {
        // The comma drops the false from fail() and returns an empty optional; the same form is
        // used for the list errors below.
        if (!channels->is_array()) return r.fail(where + ".channels", "must be a list"), std::nullopt;
        for (const json& c : *channels) {
            // The unsigned test refuses negative and fractional numbers, which leaves channel
            // indices 0 to 63.
            if (!c.is_number_unsigned() || c.get<std::uint64_t>() >= 64)
                return r.fail(where + ".channels", "must hold channel numbers below 64"), std::nullopt;
            path.channels.push_back(static_cast<std::uint32_t>(c.get<std::uint64_t>()));
        }
    }
    if (const json* h = r.find("impulseResponse")) {
        if (!h->is_array() || h->empty() || h->size() > 1'000'000)
            return r.fail(where + ".impulseResponse", "must be a non-empty list of numbers"), std::nullopt;
        // The listed samples replace the default response, so it is cleared before they are
        // appended.
        path.impulseResponse.clear();
        for (const json& x : *h) {
            if (!x.is_number() || !std::isfinite(x.get<double>()))
                return r.fail(where + ".impulseResponse", "must be a non-empty list of numbers"), std::nullopt;
            path.impulseResponse.push_back(x.get<float>());
        }
    }
    // A room by its parts instead of its samples.
    std::vector<std::pair<double, double>> reflections;
    std::vector<std::array<double, 3>> modes;
    if (const json* list = r.find("reflections")) {
        if (!list->is_array()) return r.fail(where + ".reflections", "must be a list"), std::nullopt;
        for (std::size_t i = 0; i < list->size(); ++i) {
            Reader e((*list)[i], where + ".reflections[" + numtext::integer(i) + "]", error);
            if (!e.checkKeys({"delaySeconds", "gain"})) return std::nullopt;
            double delay = 0.0, gain = 0.0;
            e.number("delaySeconds", delay, 0.0, 1.0);
            // A negative gain is allowed and gives a reflection with inverted polarity.
            e.number("gain", gain, -10.0, 10.0);
            if (!e.ok()) return std::nullopt;
            reflections.emplace_back(delay, gain);
        }
    }
    if (const json* list = r.find("modes")) {
        if (!list->is_array()) return r.fail(where + ".modes", "must be a list"), std::nullopt;
        for (std::size_t i = 0; i < list->size(); ++i) {
            Reader e((*list)[i], where + ".modes[" + numtext::integer(i) + "]", error);
            if (!e.checkKeys({"frequency", "gainDb", "q"})) return std::nullopt;
            // These defaults apply field by field. A mode that leaves out gainDb stays at 0 dB and
            // so has no effect on the response.
            double hz = 100.0, gainDb = 0.0, q = 4.0;
            e.number("frequency", hz, 10.0, 2000.0);
            e.number("gainDb", gainDb, -24.0, 24.0);
            e.number("q", q, 0.3, 30.0);
            if (!e.ok()) return std::nullopt;
            modes.push_back({hz, gainDb, q});
        }
    }
    // Empty lists count as not given, so an impulseResponse beside an empty reflections list is
    // still accepted.
    if (!reflections.empty() || !modes.empty()) {
        if (r.find("impulseResponse"))
            return r.fail(where, "gives either an impulseResponse or reflections and modes"), std::nullopt;
        double rate = 48000.0;
        // A uid that matches no device keeps 48000 here; parse() rejects such a path afterwards,
        // so the fallback never ends up in a finished description.
        for (const SimulatedDeviceSpec& d : devices)
            if (d.uid == path.deviceUID) rate = d.nominalRate;
        path.impulseResponse = roomResponse(reflections, modes, rate);
        if (!r.ok()) return std::nullopt;
        return DescribedPath{std::move(path), true, std::move(reflections), std::move(modes), rate};
    }
    if (!r.ok()) return std::nullopt;
    return DescribedPath{std::move(path), false, {}, {}, 48000.0};
}

// Uniform on [0, 1) from the generator's own output (the same on every platform).
double unit(std::mt19937& random) { return static_cast<double>(random() >> 8) / 16777216.0; }

// The room as heard from seat `seat` (0: as described): the distance to each speaker
// (its delay and level) and its reflections' paths change, and each mode couples more
// or less strongly (a seat near a node hears it weaker, near an antinode stronger).
std::vector<SimulatedRoomPath> roomAtSeat(const std::vector<DescribedPath>& described, std::uint32_t seat,
                                          std::uint64_t seed) {
    std::vector<SimulatedRoomPath> room;
    // Each seat has its own generator, so its room does not depend on how many other seats are
    // made. Seat 2 with seed 1 starts from 7921. Within a seat the draws follow the order of the
    // paths and fields, so reordering the statements below changes the rooms a seed yields.
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed * 7919u + seat));
    for (const DescribedPath& d : described) {
        SimulatedRoomPath path = d.path;
        if (seat > 0) {
            // Moves the delay by up to 1 ms either way: 0.010 s with a draw of 0.75 becomes 0.0105
            // s. The clamp keeps a short delay from going negative.
            path.delaySeconds = std::max(0.0, path.delaySeconds + (unit(random) - 0.5) * 0.002);
            // A factor from 0.8 up to 1.2.
            path.gain *= 0.8 + 0.4 * unit(random);
            if (d.byParts) {
                // Copies, because the described parts are the starting point for every seat and
                // must stay unchanged.
                auto reflections = d.reflections;
                auto modes = d.modes;
                for (auto& [delay, gain] : reflections) {
                    // Up to 2 ms either way, but at least 0.5 ms, which at 48000 Hz keeps the
                    // reflection 24 samples behind the direct sound.
                    delay = std::max(0.0005, delay + (unit(random) - 0.5) * 0.004);
                    gain *= 0.6 + 0.7 * unit(random);
                }
                // Scales the gain in dB by 0.3 to 1.3 and leaves frequency and q alone: a 6 dB
                // mode ends up between 1.8 and 7.8 dB, and a cut stays a cut.
                for (auto& mode : modes) mode[1] *= 0.3 + 1.0 * unit(random);
                // Rendered again from the moved parts. A path given as samples has no parts, so
                // only its delay and gain differ between seats.
                path.impulseResponse = roomResponse(reflections, modes, d.rate);
            }
        }
        room.push_back(std::move(path));
    }
    return room;
}

// The room is read before the seats, since each seat is a variation of the described paths. The
// devices are passed through only so that those paths can find their rates.
std::optional<SimulatedInputDescription> readInput(const json& v, const std::string& where, std::string* error,
                                                   const std::vector<SimulatedDeviceSpec>& devices) {
    Reader r(v, where, error);
    if (!r.checkKeys(
            {"uid", "name", "streams", "rate", "transport", "noiseRms", "noiseSeed", "unreadable", "room", "seats"}))
        return std::nullopt;
    SimulatedInputDescription d;
    r.string("uid", d.spec.uid, true);
    r.string("name", d.spec.name, true);
    if (const json* streams = r.find("streams")) {
        if (!streams->is_array() || streams->empty())
            return r.fail(where + ".streams", "must be a non-empty list of channel counts"), std::nullopt;
        d.spec.inputStreams.clear();
        for (const json& c : *streams) {
            if (!c.is_number_unsigned() || c.get<std::uint64_t>() > 64)
                return r.fail(where + ".streams", "must hold channel counts up to 64"), std::nullopt;
            d.spec.inputStreams.push_back(static_cast<std::uint32_t>(c.get<std::uint64_t>()));
        }
    }
    r.number("rate", d.spec.nominalRate, 8000.0, 384000.0);
    // The result can be ignored because a failure stays in the Reader and is tested before the
    // spec is returned.
    readTransport(r, d.spec.transport);
    r.number("noiseRms", d.spec.noiseRms, 0.0, 1.0);
    r.integer<std::uint64_t>("noiseSeed", d.spec.noiseSeed);
    if (const json* unreadable = r.find("unreadable")) {
        static const std::pair<const char*, SimulatedInputFault> kProperties[] = {
            {"streams", SimulatedInputFault::InputStreams}, {"uid", SimulatedInputFault::DeviceUID},
            {"name", SimulatedInputFault::DeviceName},       {"rate", SimulatedInputFault::NominalRate},
            {"transport", SimulatedInputFault::Transport},
        };
        if (!unreadable->is_array()) return r.fail(where + ".unreadable", "must be a list"), std::nullopt;
        // Collects the faults that applyTo() later injects into the added input. An entry that is
        // not a string matches no name and fails like an unknown one.
        for (const json& p : *unreadable) {
            const auto* found = std::find_if(std::begin(kProperties), std::end(kProperties), [&](const auto& k) {
                return p.is_string() && p.get<std::string>() == k.first;
            });
            if (found == std::end(kProperties))
                return r.fail(where + ".unreadable",
                              "must name \"streams\", \"uid\", \"name\", \"rate\" or \"transport\""),
                       std::nullopt;
            d.unreadable.push_back(found->second);
        }
    }
    std::vector<DescribedPath> described;
    if (const json* room = r.find("room")) {
        if (!room->is_array()) return r.fail(where + ".room", "must be a list"), std::nullopt;
        for (std::size_t i = 0; i < room->size(); ++i) {
            auto path = readRoomPath((*room)[i], where + ".room[" + numtext::integer(i) + "]", error, devices);
            if (!path) return std::nullopt;
            // The path is copied into the spec before the whole description is moved on; the other
            // way round, the spec would receive a moved-from path.
            d.spec.room.push_back(path->path);
            described.push_back(std::move(*path));
        }
    }
    // Without this key no seats are added. An empty object gives one seat, equal to the described
    // room; a count of 3 gives that one plus two varied rooms.
    if (const json* seats = r.find("seats")) {
        Reader e(*seats, where + ".seats", error);
        if (!e.checkKeys({"count", "seed"})) return std::nullopt;
        std::uint32_t count = 1;
        std::uint64_t seed = 1;
        e.integer<std::uint32_t>("count", count, 1, 16);
        e.integer<std::uint64_t>("seed", seed);
        if (!e.ok()) return std::nullopt;
        for (std::uint32_t seat = 0; seat < count; ++seat) d.spec.seats.push_back(roomAtSeat(described, seat, seed));
    }
    if (r.ok() && d.spec.uid.empty()) r.fail(where + ".uid", "must not be empty");
    if (!r.ok()) return std::nullopt;
    return d;
}

}  // namespace

// Returns an empty optional on the first problem and never a partial description. The error
// pointer may be null.
std::optional<SimulatedHardwareDescription> SimulatedHardwareDescription::parse(std::string_view text,
                                                                                std::string* error) {
    const json root = jsontext::parse(text);
    // Invalid JSON shows up as a discarded value here, so it is tested before a Reader looks at
    // the root.
    if (root.is_discarded()) {
        if (error) *error = "the description is not valid JSON";
        return std::nullopt;
    }
    Reader r(root, "description", error);
    if (!r.checkKeys({"devices", "defaultOutput", "capture", "inputs"})) return std::nullopt;
    SimulatedHardwareDescription out;
    const json* devices = r.find("devices");
    if (!devices || !devices->is_array() || devices->empty()) {
        r.fail("description.devices", "must be a non-empty list");
        return std::nullopt;
    }
    for (std::size_t i = 0; i < devices->size(); ++i) {
        auto d = readDevice((*devices)[i], "devices[" + numtext::integer(i) + "]", error);
        if (!d) return std::nullopt;
        // Uids have to be unique because defaultOutput and the room paths find a device by its uid
        // alone.
        for (const auto& other : out.devices) {
            if (other.uid == d->uid) {
                r.fail("devices[" + numtext::integer(i) + "].uid", "repeats another device's uid");
                return std::nullopt;
            }
        }
        out.devices.push_back(std::move(*d));
    }
    // Only the type is checked here. Whether the uid names a device is tested in applyTo(), before
    // anything is added.
    if (r.find("defaultOutput")) {
        std::string uid;
        r.string("defaultOutput", uid);
        if (!r.ok()) return std::nullopt;
        out.defaultOutputUID = uid;
    }
    if (const json* capture = r.find("capture")) {
        auto s = readSignal(*capture, "capture", error);
        if (!s) return std::nullopt;
        out.capture = std::move(*s);
    }
    if (const json* inputs = r.find("inputs")) {
        if (!inputs->is_array()) {
            r.fail("description.inputs", "must be a list");
            return std::nullopt;
        }
        for (std::size_t i = 0; i < inputs->size(); ++i) {
            const std::string where = "inputs[" + numtext::integer(i) + "]";
            auto d = readInput((*inputs)[i], where, error, out.devices);
            if (!d) return std::nullopt;
            // Compared with the other inputs only, so an input may share its uid with an output
            // device.
            for (const auto& other : out.inputs) {
                if (other.spec.uid == d->spec.uid) {
                    r.fail(where + ".uid", "repeats another input's uid");
                    return std::nullopt;
                }
            }
            // Every room path must name one of the devices in this same description. This also
            // catches paths whose rate lookup fell back to the default.
            for (std::size_t p = 0; p < d->spec.room.size(); ++p) {
                const std::string& heard = d->spec.room[p].deviceUID;
                if (std::none_of(out.devices.begin(), out.devices.end(), [&](const auto& o) { return o.uid == heard; })) {
                    r.fail(where + ".room[" + numtext::integer(p) + "].device", "names no device: " + heard);
                    return std::nullopt;
                }
            }
            out.inputs.push_back(std::move(*d));
        }
    }
    return out;
}

// Everything that can fail comes first: the signal is made and the default uid checked before the
// first device is added, so a false return leaves the hardware as it was.
bool SimulatedHardwareDescription::applyTo(SimulatedAudioHardware& hardware, std::string* error) const {
    std::shared_ptr<const SimulatedSignal> signal;
    if (capture) {
        signal = SimulatedSignal::make(*capture, error);
        if (!signal) return false;
    }
    if (defaultOutputUID &&
        std::none_of(devices.begin(), devices.end(), [&](const auto& d) { return d.uid == *defaultOutputUID; })) {
        if (error) *error = "defaultOutput names no device: " + *defaultOutputUID;
        return false;
    }
    AudioObjectID chosen = 0;
    for (const auto& spec : devices) {
        const AudioObjectID id = hardware.addDevice(spec);
        // The first device is the fallback, and 0 marks that none has been added yet. With devices
        // A, B, C and default B, chosen is A, then B, and C leaves it alone.
        if (chosen == 0 || (defaultOutputUID && spec.uid == *defaultOutputUID)) chosen = id;
    }
    hardware.setDefaultOutputDevice(chosen);
    if (signal) hardware.setCaptureSignal(std::move(signal));
    return true;
}

// Handles only the inputs, has no failing case and leaves the error string untouched.
bool SimulatedHardwareDescription::applyTo(SimulatedAudioInput& input, std::string*) const {
    for (const auto& d : inputs) {
        const AudioObjectID id = input.addDevice(d.spec);
        // Faults are injected after the device is added because they need the id it was given,
        // which limits them to that one input.
        for (SimulatedInputFault fault : d.unreadable) input.injectFault(fault, audiostatus::kUnsupported, id);
    }
    return true;
}

}  // namespace veltro
