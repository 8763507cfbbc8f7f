# `make demo` and `make test` each set everything up first (scripts/setup.sh).
.PHONY: demo test setup bench clean

demo:
	scripts/demo.sh

test:
	scripts/test.sh

setup:
	scripts/setup.sh

bench:
	scripts/bench.sh

clean:
	rm -rf build
