# Cutloom Desktop. `make run` starts the program, `make test` runs every suite.
# Each target first installs what is missing (scripts/install-deps.sh). `make build` and
# `make run` build only the program and its pages (build/app); the suites and the
# benchmarks use the test builds (build/, build/asan/) with their test seams.

.PHONY: deps build test test-windows bench run clean

deps:
	@scripts/install-deps.sh

build: deps
	@scripts/build.sh app

test: deps
	@scripts/run-tests.sh

test-windows: deps
	@scripts/test-windows.sh

bench: deps
	@scripts/build.sh release
	@scripts/run-bench.sh

run: build
	@scripts/run.sh $(ARGS)

clean:
	rm -rf build
