# Convenience front end over CMake.
#   make / make build   builds the engine (needs CMake and a C++20 compiler)
#   make run            builds and starts it
#   make test           builds everything and runs every test (needs GoogleTest too)
#   make setup          installs on Debian what building and testing lack
#   make windows        cross-builds tarvik.exe and its tests (MinGW-w64) into build-windows
#   make windows-test   ... and runs the tests under Wine
# JOBS sets the parallel jobs of the build and of the test run (default: every
# processor), e.g. `make test JOBS=2`; make's own -j does not reach CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

WINDOWS_BUILD ?= build-windows
GTEST_SOURCE ?= /usr/src/googletest

.PHONY: all setup build run test clean windows windows-test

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

windows:
	@bash scripts/setup.sh windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTARVIK_GTEST_SOURCE=$(GTEST_SOURCE)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

windows-test: windows
	cd $(WINDOWS_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)
