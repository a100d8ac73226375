#include "app/modes.h"

// No locale is ever set: the C locale keeps <cctype> and strcasecmp to plain ASCII, which is what
// the storage's text formats mean by white space, hex digits and case.
int main(int argc, char** argv)
{
    return run_program(argc, argv);
}
