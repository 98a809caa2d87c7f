# The two commands a developer needs: `make play` and `make test`.
# Both install whatever Debian packages are missing first.

JOBS ?= $(shell nproc)
TEST_DIR := build/test
PLAY_DIR := build/release
GAME ?= examples/demo

.PHONY: all deps test play build-test build-release bench clean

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

play: build-release
	@bash scripts/play.sh $(PLAY_DIR) $(GAME)

bench: build-release
	@echo "benchmarks are in $(PLAY_DIR)/bench/"

clean:
	rm -rf build
