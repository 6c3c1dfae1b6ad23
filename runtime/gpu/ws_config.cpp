// The widescreen layer's answers to the GPU ports that it does not keep yet:
// no linked-list grouping.
#include "ws_config.h"

extern "C" {

// Widescreen off: an ordering-table walk leaves nothing to group or rank.
void gpu_ws_begin_linked_list(void) {}
void gpu_ws_end_linked_list(void) {}
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
void gpu_ws_restore_linked_list_rank(uint32_t) {}
}
