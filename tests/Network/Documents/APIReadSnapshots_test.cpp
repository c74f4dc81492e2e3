#include "Network/Documents/APIReadSnapshots.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Network/Documents/SpectrumDocument.hpp"

namespace veltro {
namespace {

TEST(APIReadSnapshots, InitialTextsByteForByte) {
    APIReadSnapshots store;
    EXPECT_EQ(*store.readStatus(), "{}");
    EXPECT_EQ(*store.readMeasurement(), "{\"result\":{},\"inputs\":[],\"buses\":[]}");
    EXPECT_EQ(*store.readSpectrum(), "{\"ts\":0,\"bandsHz\":[],\"master\":[],\"buses\":{},\"peakHold\":{}}");
    store.setRebuilding(true);
    EXPECT_EQ(*store.readStatus(), "{\"rebuilding\":true}");
    store.setRebuilding(false);
    EXPECT_EQ(*store.readStatus(), "{}");
}

TEST(APIReadSnapshots, PublishBuildsBothStatusVariants) {
    APIReadSnapshots store;
    store.setRebuilding(true);
    store.publish({{"isProcessing", true}, {"masterVolumeDb", -6.5}}, {{"buses", nlohmann::json::array()}});
    EXPECT_EQ(*store.readStatus(), R"({"isProcessing":true,"masterVolumeDb":-6.5,"rebuilding":true})");
    store.setRebuilding(false);
    EXPECT_EQ(*store.readStatus(), R"({"isProcessing":true,"masterVolumeDb":-6.5,"rebuilding":false})");
    EXPECT_EQ(*store.readMeasurement(), R"({"buses":[]})");

    // Only the document's own flag turns: look-alikes before or after it in values and members stay.
    const nlohmann::json cases[] = {
        {{"a", R"("rebuilding":false)"}, {"z", R"("rebuilding":false)"}},
        {{"a", {{"rebuilding", false}}}, {"z", {{"rebuilding", false}}}},
        {{"z", nlohmann::json::array({{{"rebuilding", false}}})}},
    };
    for (const auto& status : cases) {
        nlohmann::json kept = status;
        store.publish(kept, nlohmann::json::object());
        nlohmann::json expected = status;
        expected["rebuilding"] = true;
        store.setRebuilding(true);
        EXPECT_EQ(*store.readStatus(), expected.dump()) << status;
        expected["rebuilding"] = false;
        store.setRebuilding(false);
        EXPECT_EQ(*store.readStatus(), expected.dump()) << status;
    }
}

TEST(APIReadSnapshots, NonFiniteNumberKeepsTheWholeGroup) {
    APIReadSnapshots store;
    store.publish({{"a", 1}}, {{"m", 1}});
    const auto status = store.readStatus();
    const auto measurement = store.readMeasurement();
    store.publish({{"a", 2}}, {{"m", std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_EQ(store.readStatus(), status);
    EXPECT_EQ(store.readMeasurement(), measurement);
    store.setRebuilding(true);
    EXPECT_EQ(*store.readStatus(), R"({"a":1,"rebuilding":true})");
    store.publish({{"a", std::numeric_limits<double>::infinity()}}, {{"m", 2}});
    EXPECT_EQ(*store.readMeasurement(), R"({"m":1})");
}

TEST(APIReadSnapshots, SpectrumIsIndependent) {
    APIReadSnapshots store;
    store.publishSpectrum({{"ts", 12.5}, {"master", {-60.0, -50.0}}});
    EXPECT_EQ(*store.readSpectrum(), R"({"master":[-60.0,-50.0],"ts":12.5})");
    store.publishSpectrum({{"ts", std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_EQ(*store.readSpectrum(), R"({"master":[-60.0,-50.0],"ts":12.5})");
    EXPECT_EQ(*store.readStatus(), "{}");
    store.publish({{"a", 1}}, {{"m", std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_EQ(*store.readSpectrum(), R"({"master":[-60.0,-50.0],"ts":12.5})");
}

TEST(APIReadSnapshots, ReadsShareTheStoredText) {
    APIReadSnapshots store;
    const auto a = store.readSpectrum();
    const auto b = store.readSpectrum();
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->data(), b->data());
}

std::shared_ptr<const ReadDocuments::Inputs> inputsWith(float masterDb, double resultLevel = 1.0) {
    auto inputs = std::make_shared<ReadDocuments::Inputs>();
    inputs->masterVolumeDb = masterDb;
    inputs->router.emplace();
    inputs->hasSession = true;
    inputs->diagnosticResult.value = std::make_shared<const nlohmann::json>(nlohmann::json{{"level", resultLevel}});
    return inputs;
}

ReadDocuments::Texts textsOf(const ReadDocuments::Inputs& inputs, const ReadDocuments::StatusMembers& members) {
    ReadDocuments::Texts texts;
    ReadDocuments::TextCache cache;
    EXPECT_TRUE(ReadDocuments::write(inputs, &members, texts, cache));
    return texts;
}

// Published inputs are written by the first read after: the newest publish of either kind stands,
// and inputs that do not serialise leave the texts as they were.
TEST(APIReadSnapshots, PublishedInputsAreWrittenWhenRead) {
    APIReadSnapshots store;
    const ReadDocuments::StatusMembers members{"pipewire", false};
    store.publishInputs(inputsWith(-20.0f), members);
    store.publishInputs(inputsWith(-6.5f), members);
    const ReadDocuments::Texts expected = textsOf(*inputsWith(-6.5f), members);
    EXPECT_EQ(*store.readMeasurement(), expected.measurement);
    EXPECT_EQ(*store.readStatus(), expected.status);
    store.setRebuilding(true);
    EXPECT_EQ(*store.readStatus(), expected.rebuildingStatus);
    store.setRebuilding(false);
    const auto written = store.readStatus();
    EXPECT_EQ(store.readStatus(), written);  // written once, then shared

    store.publishInputs(inputsWith(-3.0f, std::numeric_limits<double>::infinity()), members);
    EXPECT_EQ(*store.readStatus(), expected.status);
    EXPECT_EQ(*store.readMeasurement(), expected.measurement);

    store.publishInputs(inputsWith(-3.0f), members);
    store.publishTexts("{\"t\":1}", "{\"t\":2}", "{\"m\":1}");
    EXPECT_EQ(*store.readStatus(), "{\"t\":1}");
    store.publishInputs(inputsWith(-3.0f), members);
    EXPECT_EQ(*store.readMeasurement(), textsOf(*inputsWith(-3.0f), members).measurement);
}

TEST(APIReadSnapshots, PublishedReadingsAreWrittenWhenReadAndRestamped) {
    SpectrumReadings readings;
    readings.ts = 10.0;
    readings.master = {-60.0f, -50.0f};
    readings.buses = {{"A", {-70.0f, -65.0f}}};
    std::string expected;
    std::size_t stampAt = 0;
    ASSERT_TRUE(SpectrumDocument::write(readings, expected, stampAt));

    APIReadSnapshots store;
    store.publishSpectrumReadings(std::make_shared<const SpectrumReadings>(readings), true);
    EXPECT_TRUE(store.restampSpectrum(11.5));  // before the text is written: the stamp waits for it
    EXPECT_EQ(*store.readSpectrum(), expected.substr(0, stampAt) + "11.5}");
    EXPECT_TRUE(store.restampSpectrum(12.0));
    EXPECT_EQ(*store.readSpectrum(), expected.substr(0, stampAt) + "12.0}");

    // Readings that do not serialise: the last text stands and takes no stamp until new readings.
    SpectrumReadings broken = readings;
    broken.master[0] = std::numeric_limits<float>::quiet_NaN();
    store.publishSpectrumReadings(std::make_shared<const SpectrumReadings>(broken), true);
    EXPECT_EQ(*store.readSpectrum(), expected.substr(0, stampAt) + "12.0}");
    EXPECT_FALSE(store.restampSpectrum(13.0));

    store.publishSpectrumReadings(std::make_shared<const SpectrumReadings>(readings), false);
    EXPECT_FALSE(store.restampSpectrum(14.0));
    EXPECT_EQ(*store.readSpectrum(), expected);
}

}  // namespace
}  // namespace veltro
