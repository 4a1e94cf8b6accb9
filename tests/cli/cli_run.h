#pragma once
// relvo-cli run as a user runs it, to its end: its exit status and what it
// printed (describe() from support/peer_process.h tells all of it).

#include "support/peer_process.h"

namespace relvo::test {

using Run = ProgramRun;

inline Run cli(const QStringList &args)
{
    return run_program(QStringLiteral(RELVO_CLI_PATH), args, {}, 120000);
}

} // namespace relvo::test
