#include <gtest/gtest.h>

#include "engine/synth_engine.h"
#include "engine_test_support.h"
#include "params/parameter_registry.h"

TEST(SynthEngine, FreshEngineRendersExactZerosAndLeavesAccumulatedOutputAlone) {
    auto engine = makeEngine();
    const StereoBlock replaced = render(*engine, 700, false, 0.5f);
    for (size_t i = 0; i < replaced.left.size(); ++i) {
        ASSERT_EQ(replaced.left[i], 0.0f);
        ASSERT_EQ(replaced.right[i], 0.0f);
    }
    const StereoBlock accumulated = render(*engine, 700, true, 0.25f);
    for (size_t i = 0; i < accumulated.left.size(); ++i) {
        ASSERT_EQ(accumulated.left[i], 0.25f);
        ASSERT_EQ(accumulated.right[i], 0.25f);
    }
}

TEST(SynthEngine, RegistryStartsWithTheMasterRecordsAndEndsWithTheHiddenCounter) {
    auto engine = makeEngine();
    const ParameterRegistry& registry = *engine->registry;
    ASSERT_GT(registry.size(), 3);
    EXPECT_EQ(registry[0].id, "MHpClp");
    EXPECT_EQ(registry[1].id, "MasterV");
    EXPECT_EQ(registry[2].id, "MATTAB");
    EXPECT_EQ(registry[registry.size() - 1].id, "GLC");
    EXPECT_EQ(registry[registry.size() - 1].keepOnPresetLoad, 1);
}
