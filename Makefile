# `make demo`, `make test` and `make check` each set everything up first
# (scripts/setup.sh).
.PHONY: demo test check lint setup bench fuzz clean

demo:
	scripts/demo.sh

# The everyday tests: plain C++ tests and the Python suite.
test:
	scripts/test.sh

# Everything CI runs: lint, the everyday tests, the sanitizer trees with the
# Python suite against them, and a short fuzz run.
check:
	scripts/check.sh

# Formatting and lint only; `scripts/lint.sh --fix` rewrites the files.
lint: setup
	scripts/lint.sh

setup:
	scripts/setup.sh

# ARGS pass to the benchmark, e.g. make bench ARGS="--sizes 2160p --breakdown";
# a leading suite word picks another one: make bench ARGS="measure --sizes 2160p"
bench:
	scripts/bench.sh $(ARGS)

# Long fuzzing of the converters: FUZZ_SECONDS per target (default an hour).
FUZZ_SECONDS ?= 3600
fuzz: setup
	scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
