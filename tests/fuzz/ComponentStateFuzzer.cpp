// What a host hands the VST3 component's setState: JUCE's wrapper reads its
// private section off the end, then the product reads the rest.
//
// The first byte picks the host's stream: bit 0 set, no ISizeableStream (the
// wrapper then reads as from an unknown stream); bits 1 to 7, the most bytes one
// read answers (0: all that is asked). The state is the bytes after it.
#include "tests/fuzz/ComponentHost.h"
#include "tests/fuzz/FuzzEnvironment.h"
#include "tests/support/TestHome.h"

namespace
{
// JUCE's parameters write their values into the next save only when they
// moved since the last one, and each counts its first change as a move even
// when the value stays. A state that leaves a value out of its range is then
// saved with the value it gave or with the one that plays, by what came
// before: each input starts from the same marks, so that its saves depend on
// it alone.
struct Session
{
    Session()
    {
        TestHome::install();
        auto& component = ComponentHost::get();
        defaults = component.getState();

        for (int i = 0; i < component.getNumParameters(); ++i)
        {
            component.setParameter (i, 0.0);
            component.setParameter (i, 1.0);
        }
    }

    // The state the component was created with, saved once more.
    void restoreDefaults()
    {
        component().setState (defaults);
        component().getState();
    }

    static ComponentHost& component() { return ComponentHost::get(); }

    juce::MemoryBlock defaults;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Session session;
    auto& component = session.component();

    if (size == 0)
        return 0;

    const ComponentHost::StreamShape shape { (data[0] & 1) == 0, data[0] >> 1 };
    const auto* state = data + 1;
    const auto stateSize = size - 1;

    session.restoreDefaults();
    component.setState (state, stateSize, shape);
    component.processBlock (64);
    const auto loaded = component.getState();

    // However the stream answers, the same bytes load the same state.
    if (shape.piece != 0 || ! shape.sizeable)
    {
        session.restoreDefaults();
        component.setState (state, stateSize);
        if (component.getState() != loaded)
            FuzzEnvironment::fail ("the state loaded through a stream answering in pieces or without a size "
                                   "is not the one loaded whole");
    }

    // What the host stores next must load again and be saved as it was.
    component.setState (loaded);
    if (component.getState() != loaded)
        FuzzEnvironment::fail ("a state the component saved did not come back when loaded again");

    component.dispatchMessages();
    return 0;
}
