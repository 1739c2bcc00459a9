#include "benchmarks/BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include "tests/support/TestHome.h"

int main (int argc, char** argv)
{
    // The processor writes its log and presets under the home folder: keep them off the user's.
    TestHome::install();
    juce::ScopedJuceInitialiser_GUI juce;

    registerBenchmarks();
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
