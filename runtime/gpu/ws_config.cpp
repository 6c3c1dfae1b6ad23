// The widescreen layer's answers to the GPU ports that it does not keep yet:
// no linked-list grouping (the walk's node rank is the layer's own).
#include "ws_config.h"

extern "C" {

// An ordering-table walk leaves nothing to group.
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
}
