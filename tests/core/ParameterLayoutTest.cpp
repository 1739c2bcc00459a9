#include <gtest/gtest.h>

#include "core/TolvarAudioProcessor.h"

TEST (ParameterLayout, HoldsSeventySevenParameters)
{
    TolvarAudioProcessor processor;
    EXPECT_EQ (processor.getParameters().size(), 77);
}
