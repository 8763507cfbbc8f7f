"""Scripting the virtual card: devices, faults and the journal.

Run with vidlane and vidlane_virtual_card importable (installed, or a build tree's
python/ folder on PYTHONPATH). Without set-up the card offers one device;
here it is replaced by two, one of them with outputs only.
"""

import vidlane_virtual_card as vc

import vidlane


def main() -> None:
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

    # Input signals for capture: a 1080p50 10-bit 4:2:2 source on device 0.
    vc.set_signal(0, vc.Signal.generated(vidlane.DisplayMode.HD1080p50,
                                         flags=vc.detected_flags_for(vidlane.PixelFormat.YUV10),
                                         pattern=bytes([0x10, 0x80]),
                                         timecode=vc.Timecode(10, 0, 0, 0)))
    vc.reset()  # back to the default set-up


if __name__ == "__main__":
    main()
