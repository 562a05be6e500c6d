#pragma once
#include <gtest/gtest.h>

#include "engine/desktop/headless.hpp"

// A headless engine on a fake clock over the built resources.
class EngineFixture : public ::testing::Test {
protected:
    eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES};
    eng::Engine& engine() { return host.engine(); }
    eng::Stage& stage() { return host.engine().stage(); }
    eng::FakeClock& clock() { return host.clock(); }
    void advance(std::int64_t ms) { host.advance(ms); }
};
