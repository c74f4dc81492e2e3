// The position measurement's impulse-response files: one JSON file per position.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "Measurement/Files/ImpulseResponseFiles.hpp"
#include "Measurement/Session/CorrectionDesign.hpp"
#include "Measurement/Session/MeasurementSessionCore.hpp"
#include "Measurement/Session/PositionMeasurement.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Core/PlatformError.hpp"

namespace veltro {

namespace fs = std::filesystem;

namespace {

// Saves positions as impulse-response files and turns such files back into positions. The
// responses are not saved: loading computes them again from the impulse and smooths them with the
// fraction set at that time. Both ways of loading list the folder, read file after file into a
// separate vector and hand it to appendLoaded, so an exception on the way leaves the session's
// positions untouched. They differ in where the reading runs: one on the calling thread, the other
// on the worker pool with progress shown.
PlatformFailure fileFailure(const std::error_code& ec, const std::string& what) {
    return PlatformFailure({"POSIX", ec.value(), what + ": " + ec.message(), {}});
}

}  // namespace

void PositionMeasurement::saveImpulseResponses(const fs::path& folder) {
    std::error_code ec;
    // symlink_status looks at a link itself, so a link whose target is gone counts as present and
    // no folder is created for it.
    if (fs::symlink_status(folder, ec).type() == fs::file_type::not_found) {
        fs::create_directories(folder, ec);
        // create_directories sets `ec` anew, so this tests its outcome and not what the status
        // query left there.
        if (ec) throw fileFailure(ec, "Cannot create folder " + folder.string());
    }
    for (const MeasurementPosition& p : positions.get()) {
        // The name is built from the ID as well as the label, because two positions may carry the
        // same label.
        const fs::path file = folder / ImpulseResponseFiles::fileName(p.label(), p.id());
        const std::string text = ImpulseResponseFiles::encode(p.impulseResponse());
        std::string error;
        // Recordings of the user's room: only the user reads them, as exported profiles.
        if (!writeFileAtomically(file, text, &error, FileAccess::Private))
            throw PlatformFailure({"POSIX", 1, "Cannot write " + file.string() + ": " + error, {}});
    }
    session_.logger().info("Saved " + numtext::integer(static_cast<long long>(positions.get().size())) + " IR(s) to " +
                 folder.string());
}

std::vector<fs::path> PositionMeasurement::impulseResponseFiles(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    if (ec) throw fileFailure(ec, "Cannot list " + folder.string());
    std::vector<fs::path> files;
    // Advancing with an error code reports a failure through `ec` instead of throwing the
    // library's own exception.
    for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw fileFailure(ec, "Cannot list " + folder.string());
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (name.empty() || name.front() == '.') continue;  // hidden
        if (path.extension() != ".json") continue;
        files.push_back(path);
        // Tested after the push, so 100 files pass and the 101st ends the listing at once, however
        // many more there are.
        if (files.size() > kMaxLoadedFiles)
            throw PlatformFailure({"POSIX", EFBIG,
                                   folder.string() + " holds more than " +
                                       numtext::integer(static_cast<long long>(kMaxLoadedFiles)) +
                                       " impulse-response files; choose a folder of one measurement",
                                   {}});
        std::error_code sizeError;
        const std::uintmax_t bytes = fs::file_size(path, sizeError);
        // A file of exactly 64 MiB passes. One whose size cannot be found stays in the list and is
        // left to the reading step.
        if (!sizeError && bytes > kMaxLoadedFileBytes)
            throw PlatformFailure({"POSIX", EFBIG,
                                   "Cannot read " + path.filename().string() + ": it is larger than " +
                                       numtext::integer(static_cast<long long>(kMaxLoadedFileBytes >> 20)) +
                                       " MiB, more than any saved impulse response",
                                   {}});
    }
    // A failed advance turns the iterator into the end iterator, so the loop stops as if the
    // folder were finished. Without this test, part of a folder would pass for the whole.
    if (ec) throw fileFailure(ec, "Cannot list " + folder.string());
    // In name order, whatever order the file system lists them in.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

// Takes the engine and the fraction as arguments and touches no member, so it can run on a worker.
// Each call draws a new ID, so loading the same folder twice gives separate positions.
MeasurementPosition PositionMeasurement::readPosition(const fs::path& file, const MeasurementEngine& engine,
                                                      float fraction) {
    Decoded<ImpulseResponse> decoded = ImpulseResponseFiles::decode(ImpulseResponseFiles::readFile(file));
    if (!decoded)
        throw PlatformFailure({"JSON", 1, "Cannot read " + file.filename().string() + ": " + decoded.error(), {}});
    ImpulseResponse response = std::move(decoded).value();
    FrequencyResponse raw = engine.measuredResponse(response.samples(), response.sampleRate(), response.measuredTopHz());
    FrequencyResponse smoothed = engine.smoothOctave(raw, fraction);
    // Label and time are copied out first, because the response is moved in the same call that
    // takes them and the order in which arguments are evaluated is not fixed.
    std::string label = response.label();
    const auto recordedAt = response.measuredAt();
    return MeasurementPosition(Uuid::random(), std::move(label), std::move(response), std::move(raw),
                               std::move(smoothed), recordedAt);
}

// An empty load adds nothing but still rebuilds the averages and logs a count of 0.
void PositionMeasurement::appendLoaded(std::vector<MeasurementPosition> loaded) {
    const std::size_t count = loaded.size();
    if (!loaded.empty()) {
        positions.mutate([&](std::vector<MeasurementPosition>& list) {
            list.insert(list.end(), std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()));
        });
    }
    updateAveragedResponses();
    // Looks at the whole list and not just at what was loaded, so earlier positions are enough to
    // show the analysis as ready.
    if (!positions.get().empty()) session_.phase().set(MeasurementPhase::analysisReady());
    session_.logger().info("Loaded " + numtext::integer(static_cast<long long>(count)) + " impulse response(s)");
}

void PositionMeasurement::loadImpulseResponses(const fs::path& folder) {
    // Every file is read and analysed before any position is added: a folder loads whole or not at all.
    const std::vector<fs::path> files = impulseResponseFiles(folder);
    // Read once, so that every file of the folder is smoothed alike.
    const float fraction = correction_.correctionConfig.get().smoothingFraction;
    std::vector<MeasurementPosition> loaded;
    loaded.reserve(files.size());
    for (const fs::path& file : files) loaded.push_back(readPosition(file, session_.engine(), fraction));
    appendLoaded(std::move(loaded));
}

Task<void> PositionMeasurement::loadImpulseResponsesInBackground(fs::path folder) {
    const auto self = session_.shared_from_this();
    // The destructor clears the progress on a normal end and on an exception alike. It is declared
    // after `self` and so destroyed before it, while the session is still held.
    struct Done {
        SessionObservable<std::optional<LoadProgress>>& progress;
        ~Done() { progress.set(std::nullopt); }
    } done{loadProgress};
    // The listing runs before the first wait, so a refused folder throws before any progress is
    // shown.
    const std::vector<fs::path> files = impulseResponseFiles(folder);
    const float fraction = correction_.correctionConfig.get().smoothingFraction;
    const MeasurementEngine* engine = &session_.engine();
    std::vector<MeasurementPosition> loaded;
    loaded.reserve(files.size());
    // One file at a time on the worker pool; the windows go on between them.
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Counts the files already finished: three files show 0, 1 and 2 of 3, and then the
        // progress is cleared.
        loadProgress.set(LoadProgress{i, files.size()});
        // Points into `files`, which the frame owns and nothing changes, so it stays valid while
        // the worker reads.
        const fs::path* file = &files[i];
        loaded.push_back(co_await offload([file, engine, fraction] { return readPosition(*file, *engine, fraction); }));
    }
    appendLoaded(std::move(loaded));
}

}  // namespace veltro
