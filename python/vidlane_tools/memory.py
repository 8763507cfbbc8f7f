"""The memory this process can still take: what the machine has free, and what
the limits in force leave it, whichever is least:

- the address-space limit (``ulimit -v``, RLIMIT_AS) less the address space in use;
- the data limit (``ulimit -d``, RLIMIT_DATA) less the data in use;
- the memory limit of its control group and of each one above it (a
  container's: ``memory.max`` less ``memory.current``, or
  ``memory.limit_in_bytes`` less ``memory.usage_in_bytes`` in the first
  version of control groups).

The commands hold captured frames within half of it, and refuse to read an
image that would need more.
"""

from __future__ import annotations

import os
import pathlib
import resource

CGROUP_ROOT = pathlib.Path("/sys/fs/cgroup")
PROC_CGROUP = pathlib.Path("/proc/self/cgroup")

# The files of a control group's limit and use: version 2, then version 1
# (whose root is the memory controller's own hierarchy).
_CGROUP_FILES = {2: ("memory.max", "memory.current"), 1: ("memory.limit_in_bytes", "memory.usage_in_bytes")}
# Version 1 says "no limit" with the largest count of pages it can hold, near 2**63.
_NO_LIMIT = 1 << 62


def memory_at_hand() -> int:
    """Bytes this process can still allocate, by the tightest of free physical
    memory, its address-space and data limits and its control groups' limits."""
    candidates = [_free_physical()]
    in_use = _in_use()
    for limit, field in ((resource.RLIMIT_AS, "VmSize"), (resource.RLIMIT_DATA, "VmData")):
        soft, _ = resource.getrlimit(limit)
        if soft != resource.RLIM_INFINITY and field in in_use:
            candidates.append(soft - in_use[field])
    candidates += cgroup_headroom()
    return max(0, min(candidates))


def _free_physical() -> int:
    try:
        return os.sysconf("SC_AVPHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (ValueError, OSError):  # pragma: no cover - every Linux has both
        return 1 << 30


def _in_use() -> dict[str, int]:
    """The address space (VmSize) and data (VmData) of this process, in bytes."""
    used = {}
    try:
        with open("/proc/self/status") as status:
            for line in status:
                name, _, value = line.partition(":")
                if name in ("VmSize", "VmData"):
                    used[name] = int(value.split()[0]) * 1024  # kB
    except (OSError, ValueError, IndexError):  # no /proc: the limits cannot be weighed
        pass
    return used


def cgroup_headroom(root: pathlib.Path = CGROUP_ROOT, membership: pathlib.Path = PROC_CGROUP) -> list[int]:
    """What the memory limit of each control group of this process, and of
    each group above it, leaves: limit less use, for every group that has a
    limit. `root` is where the control groups are mounted, `membership` the
    process's list of its groups (/proc/self/cgroup)."""
    try:
        lines = membership.read_text().splitlines()
    except OSError:
        return []
    headroom = []
    for line in lines:
        parts = line.split(":", 2)
        if len(parts) != 3:
            continue
        _, controllers, path = parts
        if controllers == "":
            version, base = 2, root
        elif "memory" in controllers.split(","):
            version, base = 1, root / "memory"
        else:
            continue
        limit_file, use_file = _CGROUP_FILES[version]
        group = base / path.lstrip("/")
        if not group.is_dir():  # a namespace shows the process its own group as the root
            group = base
        while True:
            room = _group_room(group / limit_file, group / use_file)
            if room is not None:
                headroom.append(room)
            if group == base or group.parent == group:
                break
            group = group.parent
    return headroom


def _group_room(limit_file: pathlib.Path, use_file: pathlib.Path) -> int | None:
    try:
        limit_text = limit_file.read_text().strip()
        if limit_text == "max":
            return None
        limit = int(limit_text)
        if limit >= _NO_LIMIT:
            return None
        return limit - int(use_file.read_text().strip())
    except (OSError, ValueError):
        return None
