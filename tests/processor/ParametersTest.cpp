#include <PluginProcessor.h>

#include <gtest/gtest.h>

TEST (Parameters, Count)
{
    TL01Processor p;
    EXPECT_EQ (p.getParameters().size(), 19);
}
