# ZI KARVELO: `make run` and `make test` do all set-up on a fresh Debian 12 machine.
JOBS ?= $(shell nproc)
RELEASE := build/release
TEST := build/test
FUZZ := build/fuzz
FUZZ_RUNS ?= 30000
FUZZ_SECONDS ?= 600

.PHONY: deps run build test fuzz fuzz-run fuzz-long bench format clean

deps:
	@tools/install-deps.sh

$(RELEASE)/CMakeCache.txt:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DKARVELO_TESTS=OFF

build: deps $(RELEASE)/CMakeCache.txt
	cmake --build $(RELEASE) --parallel $(JOBS) --target karvelo karvelo-bench

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display: ZI KARVELO needs a desktop session (DISPLAY is not set)."; exit 1; fi
	$(RELEASE)/zi-karvelo

$(TEST)/CMakeCache.txt:
	cmake -S . -B $(TEST) -DCMAKE_BUILD_TYPE=Debug -DKARVELO_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1"

# The fuzz runs come first so that CTest's summary closes the output. Only a test labelled
# `pointer` (it moves the shared X display's pointer, whose events a loaded machine can lose)
# runs once more when it fails: tools/ctest-step.sh.
test: deps $(TEST)/CMakeCache.txt
	cmake --build $(TEST) --parallel $(JOBS)
	@$(MAKE) --no-print-directory fuzz-run
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:suppressions=$(CURDIR)/tools/asan.supp \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp \
	UBSAN_OPTIONS=print_stacktrace=1 \
	xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
	  tools/ctest-step.sh $(TEST) $(JOBS)

# The readers of outside files under libFuzzer (clang only, a small project of its own),
# each from a fixed seed for FUZZ_RUNS inputs over seeds generated afresh (with every input
# found so far): the same tree gives the same result every time. Fails on the first crash.
$(FUZZ)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S fuzz -B $(FUZZ)

fuzz: deps
	@$(MAKE) --no-print-directory fuzz-run

fuzz-run: $(FUZZ)/CMakeCache.txt
	cmake --build $(FUZZ) --parallel $(JOBS)
	fuzz/run.sh $(FUZZ) runs $(FUZZ_RUNS)

# The open-ended search: FUZZ_SECONDS (ten minutes) a target, starting from the corpus that
# earlier long runs kept under the build folder. An input it finds goes into
# fuzz/FoundInputs.h, so that the fuzz step of `make test` tries it every time.
fuzz-long: deps $(FUZZ)/CMakeCache.txt
	cmake --build $(FUZZ) --parallel $(JOBS)
	fuzz/run.sh $(FUZZ) seconds $(FUZZ_SECONDS) --keep

# The benchmark program is built in its own folder of the build tree (bench/).
bench: build
	$(RELEASE)/bench/karvelo-bench

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
