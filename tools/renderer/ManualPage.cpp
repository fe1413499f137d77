// Writes tellane-render's manual page to standard output; the build installs what it writes.

#include "Usage.h"

#include <iostream>

int main()
{
    norlrender::printManualPage (std::cout);
    return std::cout.good() ? 0 : 1;
}
