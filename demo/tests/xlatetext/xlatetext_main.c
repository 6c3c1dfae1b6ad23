/* The xlatetext program called like a function: one run, then back. */
#include "xlatetext.h"

int main(void)
{
    xlatetext_run();
    return 0;
}
