/*
 * Each row runs in a child process under BoundedChild with the row's wait and memory headroom; the
 * child loads the module, builds a plug-in and returns the row's check text. The parent then
 * expects the child to have finished and that text to be empty.
 */
#include "tests/support/Vst3Row.h"

#include "tests/support/BoundedChild.h"
#include "tests/support/Vst3Plugin.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

void Vst3Row::runAll (const std::vector<Vst3Row>& rows)
{
    for (const auto& row : rows)
    {
        // Failures below carry the row's name, so each row in the loop can be told apart.
        SCOPED_TRACE (row.name);

        const auto outcome = BoundedChild::run ([&row]
                                                {
                                                    Vst3Module module;
                                                    Vst3Plugin plugin (module);
                                                    if (! plugin.isReady())
                                                        return std::string ("the plug-in did not load, connect and set up\n");
                                                    return row.check (plugin);
                                                },
                                                row.wait,
                                                row.headroomBytes);

        // The signal number is added only when the wait status shows the child was killed by one.
        EXPECT_TRUE (outcome.finished) << "crashed, hung past " << row.wait.count() << " s or ran out of memory"
                                       << (WIFSIGNALED (outcome.waitStatus) ? " (signal " + std::to_string (WTERMSIG (outcome.waitStatus)) + ")" : std::string());
        // Any non-empty answer lists every failed check, one per line.
        EXPECT_EQ (outcome.answer, "");
    }
}

std::string Vst3Row::unless (bool ok, const std::string& what)
{
    return ok ? std::string() : what + "\n";
}
