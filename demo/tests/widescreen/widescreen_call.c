/* The widescreen test program called like a function: main(frame) draws
 * that frame and returns (widescreen.h). */
#include "widescreen.h"

int main(int frame)
{
    return widescreen_frame(frame);
}
