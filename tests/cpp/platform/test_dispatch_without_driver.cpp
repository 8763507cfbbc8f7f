/*
 * Checks that, with no driver library loaded, the iterator entry point returns null on each of two
 * calls.
 */
#include <gtest/gtest.h>

#include "decklink_api.h"

TEST(Dispatch, WithoutADriverLibraryTheEntryPointAnswersNull) {
    EXPECT_EQ(CreateDeckLinkIteratorInstance(), nullptr);
    EXPECT_EQ(CreateDeckLinkIteratorInstance(), nullptr);  // and keeps answering so
}
