/*
 * Builds a proposal from gain offsets, cuts and notes and checks that each is found again under
 * its bus id.
 */
#include <gtest/gtest.h>

#include "Measurement/Analysis/AlignmentProposal.hpp"

using namespace veltro;

TEST(AlignmentProposal, KeyedByBus) {
    const Uuid left = Uuid::random();
    const Uuid right = Uuid::random();
    AlignmentProposal proposal{{{left, -1.5f}, {right, 0.0f}},
                               {{left, {CorrectionBand(63.0f, 4.0f, -6.5f)}}},
                               {"Levels matched to the quietest bus"}};
    EXPECT_EQ(proposal.gainOffsetsDb.at(left), -1.5f);
    EXPECT_EQ(proposal.gainOffsetsDb.at(right), 0.0f);
    ASSERT_EQ(proposal.peqCuts.at(left).size(), 1u);
    EXPECT_EQ(proposal.peqCuts.at(left)[0].gainDb(), -6.5f);
    // A bus can have a gain offset without an entry in the cuts, so look it up before using at().
    EXPECT_FALSE(proposal.peqCuts.contains(right));
    EXPECT_EQ(proposal.notes, std::vector<std::string>{"Levels matched to the quietest bus"});
}
