"""What vidlane offers: its enumerations, records, functions and devices."""

import vidlane


def main() -> None:
    print(f"vidlane {vidlane.__version__}: {vidlane.__doc__}")
    for name, value in vars(vidlane).items():
        if name.startswith("__"):
            continue
        if isinstance(value, type) and hasattr(value, "__members__"):
            members = list(value.__members__)
            shown = ", ".join(members[:6]) + (", ..." if len(members) > 6 else "")
            print(f"  enum     {name:22} {len(members):3} members: {shown}")
        elif isinstance(value, type):
            props = [k for k, v in vars(value).items() if isinstance(v, property)]
            print(f"  class    {name:22} {', '.join(props)}")
        else:
            print(f"  function {name}")

    print("devices:")
    index = 0
    while True:
        caps = vidlane.get_device_capabilities(index)
        if not (caps.name or caps.supports_input or caps.supports_output):
            break
        print(f"  {index}: {caps.name!r} input={caps.supports_input} output={caps.supports_output}")
        index += 1
    if index == 0:
        print("  none")


if __name__ == "__main__":
    main()
