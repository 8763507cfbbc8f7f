"""The virtual card's package in a build of vidlane made with the vendor's DeckLink SDK.

Such a build drives the vendor's driver only: the virtual card implements
vidlane's own SDK declarations, not the vendor's, and is not built with it.
"""

raise ImportError(
    "vidlane_virtual_card needs the plain build of vidlane: this one was built with the vendor's DeckLink SDK "
    "(VIDLANE_DECKLINK_SDK) and drives the vendor's driver",
    name=__name__,
)
