// The device event ring's vocabulary, in one place so that two modules never
// record different events under one number: the kinds of record, and the
// sources that ENQ and DEQ records name in their detail byte.
#pragma once

enum PsxEventKind {
    PSX_EVENT_IRQ_DELIVER = 1,  // an interrupt delivered; aux the resume pc
    PSX_EVENT_IRQ_GATE = 2,     // a pending, enabled interrupt held back; detail the reason (1-4)
    PSX_EVENT_ISTAT_RAISE = 3,  // the vblank (detail 0) or the CD-ROM (detail 2) raised its line
    PSX_EVENT_ISTAT_CHANGE = 4, // the interrupt check saw another I_STAT
    PSX_EVENT_DMA_KICK = 5,     // a channel started; detail the channel, aux CHCR
    PSX_EVENT_DMA_DONE = 6,     // a channel completed; detail the channel, aux CHCR
    PSX_EVENT_MODE = 7,         // reserved; nothing records it
    PSX_EVENT_DMA_SCHED = 8,    // a linked-list walk (detail 2) or SPU transfer (detail 4); aux CHCR
    PSX_EVENT_ENQ = 9,          // a device scheduled a future event; detail its source
    PSX_EVENT_DEQ = 10,         // a scheduled event fired; detail its source
};

// Sources of ENQ and DEQ records (DMA channels name themselves as channel + 1).
enum PsxEventSource {
    PSX_EVENT_SOURCE_DMA_CHANNEL = 1, // + channel, 1 to 7
    PSX_EVENT_SOURCE_VBLANK = 16,     // also a GPU status read's substitute vblank
    PSX_EVENT_SOURCE_CDROM_COMMAND = 17,
    PSX_EVENT_SOURCE_CDROM_READ = 18,
    PSX_EVENT_SOURCE_CDROM_IRQ = 19,
    PSX_EVENT_SOURCE_TIMER = 24, // + root counter, 24 to 26
    PSX_EVENT_SOURCE_SIO = 28,
};
