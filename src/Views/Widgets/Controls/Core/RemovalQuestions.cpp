/*
 * Words the questions asked before something of a bus or a stored profile is lost, and the undo
 * text of an output change. The functions only build values; showing them and acting on the answer
 * is up to the caller. Questions about a bus also carry its id and a pointer to the live list,
 * which askedAboutGoneBus() reads later to tell whether the question still has a subject.
 */
#include "Views/Widgets/Controls/Core/RemovalQuestions.hpp"

#include <cstdint>
#include <vector>

#include "Platform/Text/NumberText.hpp"

namespace veltro::widgets {

namespace {

// Three parts read "EQ, crossover and delay", two are joined by "and" alone, and an empty list
// gives an empty text.
std::string joinedSettingNames(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

}  // namespace

// Only settings the bus really has are named, and the verb follows their number: "Its EQ goes with
// it", but "Its EQ and delay go with it". The list is kept by address, so it must outlive the
// question.
RemovalQuestion busRemovalQuestion(const OutputBusConfig& bus, BusList& buses) {
    std::vector<std::string> parts;
    if (bus.hasPEQ()) parts.emplace_back("EQ");
    if (bus.hasCrossover()) parts.emplace_back("crossover");
    if (bus.hasDelay()) parts.emplace_back("delay");
    if (bus.correctionFIR) parts.emplace_back("room correction filter");
    std::string message = parts.empty() ? "Its level, limiter and output assignment go with it."
                                        : "Its " + joinedSettingNames(parts) + (parts.size() == 1 ? " goes" : " go") +
                                              " with it, as do its level and output assignment.";
    message += " This cannot be undone.";
    return {"Delete '" + bus.name + "'?", message, "Delete", kKeep, AskedAboutBus{bus.id, &buses}};
}

RemovalQuestion correctionRemovalQuestion(const OutputBusConfig& bus, BusList& buses) {
    const std::string source = bus.correctionFIR ? " (" + bus.correctionFIR->source + ")" : std::string();
    return {"Remove the correction filter of '" + bus.name + "'?",
            "The bus plays without its room correction filter" + source +
                ". The filter file stays; \u201CAttach again\u201D puts it back.",
            "Remove", kKeep, AskedAboutBus{bus.id, &buses}};
}

// Without a filter on the bus, a general phrase stands in for its source, so the message still
// reads whole.
RemovalQuestion correctionReplacementQuestion(const OutputBusConfig& bus, BusList& buses, const std::string& newSource) {
    const std::string current = bus.correctionFIR ? bus.correctionFIR->source : std::string("its correction filter");
    return {"Replace the correction filter of '" + bus.name + "'?",
            "The bus plays \u201C" + current + "\u201D. \u201C" + newSource +
                "\u201D takes its place, and the filter it replaces cannot be attached again.",
            "Replace", kKeep, AskedAboutBus{bus.id, &buses}};
}

// The list is read at the moment of the call, so the result can change while a question is open. A
// question without a bus or without a list never counts as gone.
bool askedAboutGoneBus(const RemovalQuestion& question) {
    return question.about && question.about->buses != nullptr &&
           findOutputBus(question.about->buses->get(), question.about->id) == nullptr;
}

RemovalQuestion profileReplacementQuestion(const std::string& name) {
    return {"A profile named '" + name + "' already exists. Replace it?",
            "Replace stores the current master level and buses as '" + name + "'; what it holds now is lost.",
            "Replace", kKeep, std::nullopt};
}

std::string outputChangeUndoText(const OutputBusConfig& before, const std::string& deviceText) {
    // Offsets count from zero and the text from one: offset 2 reads "channels 3–4". `before` must
    // be the configuration from before the change, as the text names the output the bus left.
    const std::int64_t first = before.deviceChannelOffset + 1;
    return "Output of '" + before.name + "' moved from '" + deviceText + "' (channels " + numtext::integer(first) +
           "\u2013" + numtext::integer(first + 1) + ").";
}

}  // namespace veltro::widgets
