/*
 * Events (B0:07-0D, B0:20).
 *
 * The table is found through the kernel words at 0x120 (address) and 0x124
 * (size in bytes); each entry is 28 bytes. A handle is 0xF1000000 | index.
 */
#include "kernel.h"

static struct evcb *event_table(uint32_t *count)
{
    *count = KWORD(KW_EVENTS_SIZE) / sizeof(struct evcb);
    return (struct evcb *)KWORD(KW_EVENTS);
}

static volatile struct evcb *event_of(uint32_t handle)
{
    uint32_t count;
    struct evcb *table = event_table(&count);
    uint32_t index = handle & 0xFFFF;
    return index < count ? &table[index] : 0;
}

/* B0:07: every enabled event of this class and descriptor occurs: a
   handler event has its handler called, a marking event becomes ready. */
int DeliverEvent(uint32_t class_id, uint32_t descriptor)
{
    uint32_t count;
    struct evcb *table = event_table(&count);
    for (uint32_t i = 0; i < count; i++) {
        struct evcb *e = &table[i];
        if (e->status != EV_ENABLED || e->class_id != class_id || e->descriptor != descriptor)
            continue;
        if (e->mode == EV_MODE_CALL) {
            if (e->handler)
                kernel_call_event_handler(e->handler);
        } else if (e->mode == EV_MODE_MARK) {
            e->status = EV_READY;
        }
    }
    return 0;
}

/* B0:20: takes back the occurrence of marking events of this class and
   descriptor that have not been tested yet. */
int UnDeliverEvent(uint32_t class_id, uint32_t descriptor)
{
    uint32_t count;
    struct evcb *table = event_table(&count);
    for (uint32_t i = 0; i < count; i++) {
        struct evcb *e = &table[i];
        if (e->status == EV_READY && e->mode == EV_MODE_MARK &&
            e->class_id == class_id && e->descriptor == descriptor)
            e->status = EV_ENABLED;
    }
    return 0;
}

/* B0:08: takes the first free entry; the event starts disabled. Returns
   the handle, or -1 when the table is full. */
uint32_t OpenEvent(uint32_t class_id, uint32_t descriptor, uint32_t mode, uint32_t handler)
{
    uint32_t count;
    struct evcb *table = event_table(&count);
    for (uint32_t i = 0; i < count; i++) {
        struct evcb *e = &table[i];
        if (e->status != EV_CLOSED)
            continue;
        e->class_id = class_id;
        e->descriptor = descriptor;
        e->mode = mode;
        e->handler = handler;
        e->status = EV_DISABLED;
        return EVENT_HANDLE | i;
    }
    return 0xFFFFFFFFu;
}

/* B0:09 */
int CloseEvent(uint32_t handle)
{
    volatile struct evcb *e = event_of(handle);
    if (!e)
        return 0;
    e->status = EV_CLOSED;
    return 1;
}

/* B0:0B: 1 once for each occurrence; the event stays enabled. */
int TestEvent(uint32_t handle)
{
    volatile struct evcb *e = event_of(handle);
    if (!e || e->status != EV_READY)
        return 0;
    e->status = EV_ENABLED;
    return 1;
}

/* B0:0A: waits until the event occurs (1), or returns 0 at once when it is
   not enabled. Interrupts must be enabled for it ever to occur. */
int WaitEvent(uint32_t handle)
{
    volatile struct evcb *e = event_of(handle);
    if (!e)
        return 0;
    for (;;) {
        uint32_t status = e->status;
        if (status == EV_READY) {
            e->status = EV_ENABLED;
            return 1;
        }
        if (status != EV_ENABLED)
            return 0;
    }
}

/* B0:0C */
int EnableEvent(uint32_t handle)
{
    volatile struct evcb *e = event_of(handle);
    if (!e)
        return 0;
    if (e->status != EV_CLOSED)
        e->status = EV_ENABLED;
    return 1;
}

/* B0:0D */
int DisableEvent(uint32_t handle)
{
    volatile struct evcb *e = event_of(handle);
    if (!e)
        return 0;
    if (e->status != EV_CLOSED)
        e->status = EV_DISABLED;
    return 1;
}
