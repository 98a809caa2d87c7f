# The two commands a developer needs: `make play` and `make test`.
# Both install whatever Debian packages are missing first.

JOBS ?= $(shell nproc)
TEST_DIR := build/test
PLAY_DIR := build/release
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
# Harness names to run (default: every fuzz/*.cpp harness).
FUZZ ?=
GAME ?= examples/demo

.PHONY: all deps test play build-play build-test build-release bench fuzz build-fuzz fuzz-scripts clean

all: build-release

deps:
	@bash scripts/install-deps.sh

build-test: deps
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

test: build-test
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

build-release: deps
	@cmake -S . -B $(PLAY_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(PLAY_DIR) -j $(JOBS)

# Playing needs only the engine and the tool: the tests and benchmarks are more than half of the
# build, and a newcomer's first `make play` should not wait for them.
build-play: deps
	@cmake -S . -B $(PLAY_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(PLAY_DIR) -j $(JOBS) --target velmora velmora-tool

play: build-play
	@bash scripts/play.sh $(PLAY_DIR) $(GAME)

bench: build-release
	@echo "benchmarks are in $(PLAY_DIR)/bench/"

# libFuzzer harnesses under ASan/UBSan, built with clang in their own tree; each runs FUZZ_SECONDS.
build-fuzz:
	@bash scripts/install-deps.sh fuzz
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers

fuzz: build-fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ)

# Random plausible games played headless by the sanitizer build for FUZZ_SECONDS; each new kind of
# failure is cut down to its smallest game and written to fuzz/scripts/corpus, which `make test` replays.
fuzz-scripts: build-test
	@if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi; \
	python3 fuzz/scripts/fuzz_scripts.py run --engine $(TEST_DIR)/velmora --seconds $(FUZZ_SECONDS) --out build/fuzz-scripts

clean:
	rm -rf build
