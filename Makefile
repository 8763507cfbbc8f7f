# `make demo` and `make test` each set everything up first (scripts/setup.sh).
.PHONY: demo test setup bench clean

demo:
	scripts/demo.sh

test:
	scripts/test.sh

setup:
	scripts/setup.sh

# ARGS pass to the benchmark, e.g. make bench ARGS="--sizes 2160p --breakdown"
bench:
	scripts/bench.sh $(ARGS)

clean:
	rm -rf build
