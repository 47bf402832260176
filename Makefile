# Thin wrapper over CMake: `make run` and `make test` do the whole set-up.
JOBS ?= $(shell nproc)
RUN_ARGS ?=

.PHONY: run test build deps test-deps bench fuzz deb lint clean

# What building and running the four programs needs; the tests, the
# benchmarks and the packages need the rest (test-deps).
deps:
	@scripts/install-deps run

test-deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DK9_TESTS=OFF -DK9_BENCH=OFF >/dev/null
	cmake --build build/release -j $(JOBS)

# The program's exit status is passed on (make then adds its own error
# line); scripts/run-checkout lets Ctrl+C reach the program alone.
run: build
	@scripts/run-checkout build/release/k9xx-checkout $(RUN_ARGS)

test: test-deps
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DK9_SANITIZE=ON >/dev/null
	cmake --build build/test -j $(JOBS)
	# A skipped test says why, after the summary.
	cd build/test && ctest --output-on-failure -j $(JOBS) </dev/null; status=$$?; \
	  cd ../.. && scripts/skipped-tests build/test; exit $$status

# The Debian packages k9xx-checkout and libk9gpib-dev, in build/release.
deb: build test-deps
	cd build/release && cpack -G DEB

# clang-tidy over the tree (.clang-tidy); not part of make test.
lint:
	scripts/lint $(JOBS)

# Every benchmark to its end, each figure against its goal; fails when a
# goal was missed.
bench: test-deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DK9_TESTS=OFF -DK9_BENCH=ON >/dev/null
	cmake --build build/release -j $(JOBS)
	bench/run-all build/release

# Many more hostile inputs than make test runs, under the sanitizers, on one
# job: FUZZ_RUNS of each kind (scenarios, traces, spools, gpib.conf, damaged
# databases, the gateway's calls) from FUZZ_SEED on, each kind for at most FUZZ_SECONDS (0: no
# limit). Progress every ten seconds; each failing input is kept under
# build/fuzz-failures/. Each kind runs in a process of its own, so that one
# that a sanitizer stops does not stop the others.
FUZZ_RUNS ?= 20000
FUZZ_SECONDS ?= 600
FUZZ_SEED ?= 1000000
fuzz: test-deps
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DK9_SANITIZE=ON >/dev/null
	cmake --build build/test -j $(JOBS) --target test_app test_fuzz test_sim
	@mkdir -p build/fuzz-failures
	export K9_FUZZ_RUNS=$(FUZZ_RUNS) K9_FUZZ_SECONDS=$(FUZZ_SECONDS) K9_FUZZ_SEED=$(FUZZ_SEED) \
	  K9_FUZZ_FAILURES=$(CURDIR)/build/fuzz-failures ASAN_OPTIONS=detect_leaks=1; \
	status=0; \
	build/test/test_app --gtest_filter='*HostileScenarios.*' || status=1; \
	for kind in FuzzTraces FuzzImport FuzzGpibConf FuzzStationFiles FuzzDamagedDatabases; do \
	  build/test/test_fuzz --gtest_filter="$$kind.*" || status=1; \
	done; \
	build/test/test_sim --gtest_filter='Vxi11ServerFuzz.*' || status=1; \
	ls build/fuzz-failures | sed 's|^|kept: build/fuzz-failures/|'; exit $$status

clean:
	rm -rf build
