/*
 * The guest side of the subpixel scene (subpixel_scene.c), shared by the
 * program run on the bus and the title booted from its disc.
 */
#ifndef VELMORANT_SUBPIXEL_SCENE_H
#define VELMORANT_SUBPIXEL_SCENE_H

#include <stdint.h>

/* The link word, then the triangle's four GP0 words. */
extern uint32_t subpixel_packet[1 + 4];

/* Enables DMA channel 2 and sets up the GPU (320 x 240, drawing over the
   displayed area) and the GTE (the scene's camera). */
void subpixel_start(void);
/* Projects step s's vertices into the packet's vertex words. */
void subpixel_project_step(int s);
/* Sends the packet by DMA; 1 when the transfer did not end in time. */
uint32_t subpixel_draw_packet(void);

#endif
