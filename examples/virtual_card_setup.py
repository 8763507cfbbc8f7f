"""Scripting the virtual card: devices, faults and the journal.

Run with vidlane and vidlane_virtual_card importable (installed, or a build tree's
python/ folder on PYTHONPATH). Without set-up the card offers one device;
here it is replaced by two, one of them with outputs only. What arrives at an
input (a generated signal with HDR metadata and timecode) is scripted in
virtual_card_signal.py.
"""

import argparse

import vidlane
import vidlane_virtual_card as vc


def main(argv: list[str] | None = None) -> None:
    # No options: the parser gives --help and refuses anything else.
    argparse.ArgumentParser(description=__doc__.splitlines()[0]).parse_args(argv)
    studio = vc.DeviceConfig()  # a new configuration is the default device
    studio.name = "Studio A"
    playout = vc.DeviceConfig()
    playout.name = "Playout"
    playout.input_connections = 0  # outputs only
    playout.modes = [vidlane.DisplayMode.HD1080p25, vidlane.DisplayMode.HD1080p50]
    vc.configure([studio, playout])

    for index in range(3):
        caps = vidlane.get_device_capabilities(index)
        print(f"device {index}: {caps.name!r} input={caps.supports_input} output={caps.supports_output}")

    # A name that cannot be read, once: the record keeps an empty name.
    vc.fail("IDeckLink::GetDisplayName", times=1, device=0)
    print("with a fault:", repr(vidlane.get_device_capabilities(0).name))

    for call in vc.journal("IDeckLink::GetDisplayName"):
        print(f"  {call.operation} on device {call.device}: result {call.result & 0xFFFFFFFF:#010x}")
    print("card objects still referenced:", vc.live_objects())
    vc.reset()  # back to the default set-up


if __name__ == "__main__":
    main()
