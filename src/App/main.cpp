#include "App/HeadlessRun.hpp"

int main(int argc, char** argv) { return veltro::runHeadless(argc, argv); }
