# Convenience front end over CMake.
#   make / make build   builds the engine (needs CMake and a C++20 compiler)
#   make run            builds and starts it
#   make test           builds everything and runs every test (needs GoogleTest too)
#   make setup          installs on Debian what building and testing lack
#   make install        installs the engine and its manual page (PREFIX, DESTDIR)
#   make uninstall      removes them again
#   make windows        cross-builds tarvik.exe and its tests (MinGW-w64) into build-windows
#   make windows-test   ... and runs the tests under Wine
#   make pgo            a profile-guided engine in build-pgo (g++; see README)
# JOBS sets the parallel jobs of the build and of the test run (default: every
# processor), e.g. `make test JOBS=2`; make's own -j does not reach CMake.
# ARCH chooses the processor variant: x86-64-bmi2 (the default on x86),
# x86-64-popcnt, x86-64 or aarch64 (the default on ARM; cross-built with
# qemu-user running its tests elsewhere). Each variant has its own build
# folder: build for the default, build-ARCH for the others. CXX=compiler,
# VERSION=x.y (a release: the version replaces the build date) and
# EXE=path (copy the engine there) work as engine-testing frameworks expect.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=

HOST_ARCH := $(if $(filter aarch64 arm64,$(shell uname -m 2>/dev/null)),aarch64,x86-64-bmi2)
ARCH ?= $(HOST_ARCH)
ifeq ($(ARCH),$(HOST_ARCH))
BUILD ?= build
else
BUILD ?= build-$(ARCH)
endif
# A cross build needs only its toolchain file.
ifeq ($(ARCH)-$(HOST_ARCH),aarch64-x86-64-bmi2)
TOOLCHAIN ?= cmake/aarch64-linux-gnu.cmake
SETUP_CROSS = arm
endif

CMAKE_ARGS = -DCMAKE_BUILD_TYPE=Release -DTARVIK_ARCH=$(ARCH) "-DTARVIK_VERSION=$(VERSION)"
ifneq ($(TOOLCHAIN),)
CMAKE_ARGS += -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN)
endif
ifeq ($(origin CXX),command line)
CMAKE_ARGS += -DCMAKE_CXX_COMPILER=$(CXX)
endif

.PHONY: all setup configure build engine run test install uninstall clean windows windows-test pgo

WINDOWS_BUILD ?= build-windows

all: build

setup:
	@bash scripts/setup.sh build test $(SETUP_CROSS)

configure:
	@[ -f $(BUILD)/CMakeCache.txt ] || bash scripts/setup.sh build $(SETUP_CROSS)
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

# With EXE only the engine is built, and copied there.
build: configure
	cmake --build $(BUILD) -j $(JOBS) $(if $(EXE),--target tarvik)
	$(if $(EXE),cp $(BUILD)/tarvik $(EXE))

engine: configure
	cmake --build $(BUILD) -j $(JOBS) --target tarvik

# A cross build runs under the emulator its toolchain names.
run: build
	$$(sed -n 's/^TARVIK_EMULATOR:INTERNAL=//p' $(BUILD)/CMakeCache.txt) ./$(BUILD)/tarvik

# Configures again so that a GoogleTest installed since the first build is found.
test:
	@bash scripts/setup.sh test $(SETUP_CROSS)
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# Profile-guided engine: instrumented build, a one-thread and a short
# four-thread bench for the profile, then the build from it, in one folder.
PGO_BUILD ?= $(BUILD)-pgo
PGO_DEPTH ?= 11
PGO_RUN = $$(sed -n 's/^TARVIK_EMULATOR:INTERNAL=//p' $(PGO_BUILD)/CMakeCache.txt) ./$(PGO_BUILD)/tarvik
pgo:
	@[ -f $(PGO_BUILD)/CMakeCache.txt ] || bash scripts/setup.sh build $(SETUP_CROSS)
	cmake -S . -B $(PGO_BUILD) $(CMAKE_ARGS) -DTARVIK_TESTS=OFF -DTARVIK_PGO=generate
	cmake --build $(PGO_BUILD) -j $(JOBS) --target tarvik
	rm -rf $(PGO_BUILD)/profile
	$(PGO_RUN) bench 16 1 $(PGO_DEPTH) >/dev/null 2>&1
	$(PGO_RUN) bench 16 4 $$(($(PGO_DEPTH) - 2)) >/dev/null 2>&1
	cmake -S . -B $(PGO_BUILD) $(CMAKE_ARGS) -DTARVIK_TESTS=OFF -DTARVIK_PGO=use
	cmake --build $(PGO_BUILD) -j $(JOBS) --target tarvik

install: engine
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/tarvik $(DESTDIR)$(PREFIX)/share/man/man6/tarvik.6

windows:
	@bash scripts/setup.sh windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release "-DTARVIK_VERSION=$(VERSION)" \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

windows-test: windows
	cd $(WINDOWS_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(BUILD)-pgo
