#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class Vst3Plugin;

// A case of a table run against the built module in a child process of its
// own, on a fresh Vst3Plugin: a crash, a hang, a sanitizer's report or
// memory without end fails the row, not the test program.
struct Vst3Row
{
    std::string name;
    std::function<std::string (Vst3Plugin&)> check; // what went wrong, one line each; empty if nothing did
    std::chrono::seconds wait { 20 };
    size_t headroomBytes = (size_t) 512 << 20;

    static void runAll (const std::vector<Vst3Row>& rows);

    // Empty when ok, else what and a line break: checks add up by +.
    static std::string unless (bool ok, const std::string& what);
};
