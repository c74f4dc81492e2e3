/*
 * Pins the exact texts that the snapshot store hands out, before and after publishing. Status and
 * measurement are published as one group, the spectrum on its own, and the rebuilding flag is
 * applied to whatever status was last accepted. A value that is not finite rejects its whole
 * publish and leaves the earlier texts in place.
 */
#include "Network/Documents/APIReadSnapshots.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

namespace veltro {
namespace {

TEST(APIReadSnapshots, InitialTextsByteForByte) {
    APIReadSnapshots store;
    EXPECT_EQ(*store.readStatus(), "{}");
    EXPECT_EQ(*store.readMeasurement(), "{\"result\":{},\"inputs\":[],\"buses\":[]}");
    EXPECT_EQ(*store.readSpectrum(), "{\"ts\":0,\"bandsHz\":[],\"master\":[],\"buses\":{},\"peakHold\":{}}");
    store.setRebuilding(true);
    EXPECT_EQ(*store.readStatus(), "{\"rebuilding\":true}");
    // Before any publish, turning the flag off removes the member again; after a publish it stays
    // in the text as false.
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
        // The tree sorts its keys, so the flag belongs between "a" and "z". Look-alikes on both
        // sides would expose a search that stops at the first or the last match.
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
    // Compares the returned pointers, not the characters: a rejected publish must leave the stored
    // text object itself in place, even though its status half was valid.
    EXPECT_EQ(store.readStatus(), status);
    EXPECT_EQ(store.readMeasurement(), measurement);
    store.setRebuilding(true);
    EXPECT_EQ(*store.readStatus(), R"({"a":1,"rebuilding":true})");
    // The reverse case: here the status is at fault, and the valid measurement {"m":2} must be
    // held back with it.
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
    // A rejected group must not disturb the spectrum either.
    store.publish({{"a", 1}}, {{"m", std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_EQ(*store.readSpectrum(), R"({"master":[-60.0,-50.0],"ts":12.5})");
}

TEST(APIReadSnapshots, ReadsShareTheStoredText) {
    APIReadSnapshots store;
    const auto a = store.readSpectrum();
    const auto b = store.readSpectrum();
    // Two reads without a publish between them share one string, so a read costs no copy of the
    // text.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->data(), b->data());
}

}  // namespace
}  // namespace veltro
