"""The ``vidlane`` command.

- vidlane_tools.__main__: the process's entry (``run``): Ctrl-C, a reader of
  the output gone and a closed output, wherever they come;
- cli.main: the parser assembled from the subcommands, and the errors turned
  into one line and an exit status (``main``);
- cli.status: the exit statuses, which everything takes from there;
- cli.options: the options, argument types and help the subcommands share;
- cli.console: the console the subcommands print to;
- vidlane_tools.commands: one module per subcommand (its options, its run, its output).

This package's own module imports nothing: vidlane_tools.__main__ imports
cli.status before it can take a Ctrl-C, and that imports this first.
"""
