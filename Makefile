# `make demo` and `make test` each set everything up first (scripts/setup.sh).
.PHONY: demo test setup bench fuzz clean

demo:
	scripts/demo.sh

test:
	scripts/test.sh

setup:
	scripts/setup.sh

# ARGS pass to the benchmark, e.g. make bench ARGS="--sizes 2160p --breakdown"
bench:
	scripts/bench.sh $(ARGS)

# Long fuzzing of the converters: FUZZ_SECONDS per target (default an hour).
FUZZ_SECONDS ?= 3600
fuzz: setup
	scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
