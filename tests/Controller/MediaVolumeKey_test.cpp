/*
 * Checks the two halves of volume key handling: reading the key out of a data word, and applying
 * that key to the master level, mute and panic state.
 */
#include "Controller/MediaVolumeKey.hpp"

#include <gtest/gtest.h>

using namespace veltro;

TEST(MediaVolumeKey, DecodesTheKeyCodeOfTheDataWord) {
    EXPECT_EQ(mediaVolumeKeyFromData(0x00000A00u), MediaVolumeKey::up);
    EXPECT_EQ(mediaVolumeKeyFromData(0x00010B01u), MediaVolumeKey::down);
    EXPECT_EQ(mediaVolumeKeyFromData(0x00070A00u), MediaVolumeKey::mute);
    // Puts each code in the upper half above the same low half as a valid word: 2 gives
    // 0x00020A00. Only the code can therefore cause the refusal.
    for (std::uint32_t code : {2u, 6u, 8u, 16u, 0xFFFFu})
        EXPECT_FALSE(mediaVolumeKeyFromData(code << 16 | 0x0A00u).has_value()) << code;
}

TEST(MediaVolumeKey, ApplyStepsTheMasterLevel) {
    struct Case {
        MediaVolumeKey key;
        float db;
        bool muted;
        bool panic;
        float wantDb;
        bool wantMuted;
    };
    // A step is 2 dB, held between -80 and 0: up from -1 stops at 0, down from -79 at -80. Up also
    // unmutes, while down leaves mute alone. During panic the level stays put and the result is
    // muted, whatever went in.
    const Case cases[] = {
        {MediaVolumeKey::up, -1.0f, true, false, 0.0f, false},
        {MediaVolumeKey::up, 0.0f, false, false, 0.0f, false},
        {MediaVolumeKey::up, -10.0f, false, false, -8.0f, false},
        {MediaVolumeKey::down, -79.0f, true, false, -80.0f, true},
        {MediaVolumeKey::down, -79.0f, false, false, -80.0f, false},
        {MediaVolumeKey::down, -6.0f, false, false, -8.0f, false},
        {MediaVolumeKey::mute, -6.0f, false, false, -6.0f, true},
        {MediaVolumeKey::mute, -6.0f, true, false, -6.0f, false},
        {MediaVolumeKey::up, -6.0f, false, true, -6.0f, true},
        {MediaVolumeKey::down, -6.0f, false, true, -6.0f, true},
        {MediaVolumeKey::mute, -6.0f, true, true, -6.0f, true},
    };
    for (const Case& c : cases) {
        const MasterLevel r = apply(c.key, c.db, c.muted, c.panic);
        EXPECT_FLOAT_EQ(r.db, c.wantDb) << static_cast<int>(c.key) << " from " << c.db;
        EXPECT_EQ(r.muted, c.wantMuted) << static_cast<int>(c.key) << " from " << c.db;
    }
}
