"""The exit statuses of the ``vidlane`` command.

Imports nothing: vidlane_tools.__main__ takes them before it imports what
loads numpy and the card module, so that a Ctrl-C in those imports ends the
command as any other does.
"""

EXIT_OK = 0  # done (for check: everything within tolerance)
EXIT_FAILED = 1  # a check failed, or not everything asked was done
EXIT_ERROR = 2  # usage and device errors: what the user can mend
EXIT_INTERRUPTED = 130  # 128 + SIGINT: how shells report a command ended by Ctrl-C
EXIT_TERMINATED = 143  # 128 + SIGTERM: a command asked to end (kill, a service manager)
EXIT_BROKEN_PIPE = 141  # 128 + SIGPIPE: what cat, grep or ls give when the reader is gone
