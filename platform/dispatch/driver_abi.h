#pragma once

// What the dispatch library expects of a driver library: its file name and
// the one symbol it looks up there.

#include "decklink_api.h"

#define VL_DRIVER_LIBRARY "libvidlane_virtual_card.so"
#define VL_DRIVER_ENTRY_SYMBOL vidlane_driver_create_iterator
#define VL_DRIVER_STRINGIFY2(name) #name
#define VL_DRIVER_STRINGIFY(name) VL_DRIVER_STRINGIFY2(name)
#define VL_DRIVER_ENTRY VL_DRIVER_STRINGIFY(VL_DRIVER_ENTRY_SYMBOL)

extern "C" typedef IDeckLinkIterator *(*VlDriverCreateIterator)(void);
