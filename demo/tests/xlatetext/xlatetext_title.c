/*
 * The xlatetext program as a title the BIOS boots from its disc: the same
 * run over and over, so that its calls and uploads go on while a tool
 * looks at the translation layer.
 */
#include "xlatetext.h"

int main(void)
{
    for (;;)
        xlatetext_run();
}
