#pragma once

// Each benchmark program registers its cases here; the shared main runs them
// with the processor's files kept off the user's folders.
void registerBenchmarks();
