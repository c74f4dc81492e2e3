// Run alone: the default port is the machine's.
#include "HeadlessRunFixture.hpp"

using namespace veltro;
using namespace veltro::test;

// Starts the program with an empty port setting, expects it to report 19877 and answer a status
// request there, then checks that SIGTERM ends it with exit status 0.
TEST_F(HeadlessRun, WithoutThePortVariableTheAPIListensOnTheDefaultPort) {
    auto program = start({}, "");
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->outText() << program->errText();
    EXPECT_EQ(*port, 19877);
    const HttpReply reply = httpRequest(19877, "GET", "/status");
    EXPECT_EQ(reply.status, 200) << reply.body;
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}
