// The show reads no command line: everything it needs is in the working
// folder (vazov.tmp, data/).
#include "show/show.h"

int main()
{
    return show_run();
}
