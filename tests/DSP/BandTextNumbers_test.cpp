#include <gtest/gtest.h>

#include <string>

#include "Models/EQBand.hpp"
#include "Models/PEQBandText.hpp"
#include "filters/peq_reader.hpp"
#include "support/DecimalCommaLocale.hpp"

namespace veltro {
namespace {

// Band numbers are written the same under a decimal-comma locale, and every reader of band text
// (the views' reader, the DSP library's reader, the wrapper's validation) reads them back exactly.
TEST(BandTextNumbers, ShortestFormReadBackByEveryReader) {
    test::DecimalCommaLocale decimalComma;
    ASSERT_TRUE(decimalComma.active()) << "de_DE.UTF-8 is not generated";
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1000.0f, "1000.0"},
        {0.707f, "0.707"},
        {-3.5f, "-3.5"},
        {0.0f, "0.0"},
        // The digits decide the form: 0.0001f lies just below 0.0001 in binary.
        {0.0001f, "0.0001"},
        {0.00001f, "1e-05"},
        {-0.000012f, "-1.2e-05"},
        {16777216.0f, "16777216.0"},
        {16777218.0f, "1.6777218e+07"},
        {1e20f, "1e+20"},
        {100000.0f, "100000.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(peqtext::number(c.value), c.text);

        // As the gain of a band, and as its frequency where the library's reader needs a positive one.
        const std::string text = peqtext::write(EQBands{makeEQBand(EQBandType::Peaking, 1000.0f, 1.0f, c.value)});
        EXPECT_EQ(text, std::string(R"([{"type":"peaking","freq":1000.0,"q":1.0,"gain":)") + c.text + "}]");
        const auto views = peqtext::readLenient(text);
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].gain, c.value);

        const auto library = dsp::parse_peq_json(text);
        ASSERT_TRUE(library.has_value());
        ASSERT_EQ(library->size(), 1u);
        EXPECT_EQ((*library)[0].gain, c.value);
        if (c.value > 0.0f) {
            const auto asFrequency =
                dsp::parse_peq_json(peqtext::write(EQBands{makeEQBand(EQBandType::Peaking, c.value, 1.0f, 0.0f)}));
            ASSERT_TRUE(asFrequency && asFrequency->size() == 1u);
            EXPECT_EQ((*asFrequency)[0].frequency, c.value);
        }
    }

    // Read text is written back by the same writer.
    const char* tiny = R"([{"type":"peaking","freq":1000.0,"q":1.0,"gain":1e-05}])";
    for (const char* text : {tiny, R"([{"type":"peaking","freq":1000,"gain":0.00001}])"}) {
        const auto bands = peqtext::read(text);
        ASSERT_TRUE(bands.has_value()) << text;
        EXPECT_EQ(peqtext::write(*bands), tiny);
    }
}

}  // namespace
}  // namespace veltro
