"""What vidlane offers: its enumerations, records and functions."""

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


if __name__ == "__main__":
    main()
