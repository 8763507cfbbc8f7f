"""Control of the virtual DeckLink card: devices, signals, faults, and what the card saw.

The virtual card is the driver behind ``vidlane`` when no DeckLink hardware is
present. This package shares the card with ``vidlane`` in the same process.
"""

from ._control import *  # noqa: F401,F403
