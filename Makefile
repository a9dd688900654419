# Convenience front end over CMake.
#   make / make build   builds the engine (needs CMake and a C++20 compiler)
#   make run            builds and starts it
#   make test           builds everything and runs every test (needs GoogleTest too)
#   make setup          installs on Debian what building and testing lack
# JOBS sets the parallel jobs of the build and of the test run (default: every
# processor), e.g. `make test JOBS=2`; make's own -j does not reach CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build run test clean

all: build

setup:
	@bash scripts/setup.sh build test

$(BUILD)/CMakeCache.txt:
	@bash scripts/setup.sh build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tarvik

# Configures again so that a GoogleTest installed since the first build is found.
test:
	@bash scripts/setup.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

clean:
	rm -rf $(BUILD)
