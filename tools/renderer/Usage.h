#pragma once

// The renderer's usage, written once: `--help` prints it as text and the build turns it into the
// manual page, so the two cannot drift apart. Plain C++, so the page is made without the framework.

#include <ostream>

namespace norlrender
{
/** What `--help` prints. */
void printUsage (std::ostream& out);

/** What `--version` prints: the program's name and version on one line. */
void printVersion (std::ostream& out);

/** The same text as a manual page in roff (man(7)), section 1. */
void printManualPage (std::ostream& out);
} // namespace norlrender
