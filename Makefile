# Convenience front end over CMake.
#   make / make build   builds the engine (needs CMake and a C++20 compiler)
#   make run            builds the engine alone and starts it
#   make test           builds what the tests need and runs every test (needs GoogleTest too)
#   make setup          installs on Debian what building and testing lack
#   make install        installs the engine and its manual page (PREFIX, DESTDIR)
#   make uninstall      removes them again
#   make windows        cross-builds tarvik.exe and its tests (MinGW-w64) into build-windows
#                       (build-windows-ARCH for another ARCH)
#   make windows-test   ... and runs the tests under Wine
#   make release VERSION=x.y   every system and variant, packed, in release/tarvik-x.y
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
# RELEASE=1: the engine as it is shipped, static and stripped, without tests
# (scripts/release.sh uses it, with build folders of its own, since the
# settings stay in a folder's CMake cache).
RELEASE_ARGS = $(if $(RELEASE),-DTARVIK_TESTS=OFF -DTARVIK_STRIP=ON -DTARVIK_STATIC=ON)
CMAKE_ARGS += $(RELEASE_ARGS)
ifneq ($(TOOLCHAIN),)
CMAKE_ARGS += -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN)
endif
ifeq ($(origin CXX),command line)
CMAKE_ARGS += -DCMAKE_CXX_COMPILER=$(CXX)
endif

.PHONY: all setup configure build engine run test install uninstall clean windows windows-engine \
  windows-configure windows-test pgo release

# The Windows program takes ARCH as make does; its default is the default
# x86 variant also on an ARM host.
WINDOWS_ARCH := $(if $(filter command line environment,$(origin ARCH)),$(ARCH),x86-64-bmi2)
ifeq ($(WINDOWS_ARCH),x86-64-bmi2)
WINDOWS_BUILD ?= build-windows
else
WINDOWS_BUILD ?= build-windows-$(WINDOWS_ARCH)
endif

all: build

setup:
	@bash scripts/setup.sh build test train $(SETUP_CROSS)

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
run: engine
	$$(sed -n 's/^TARVIK_EMULATOR:INTERNAL=//p' $(BUILD)/CMakeCache.txt) ./$(BUILD)/tarvik

# Configures again so that a GoogleTest installed since the first build is
# found; builds the engine and the tests, which start it.
test:
	@bash scripts/setup.sh test $(SETUP_CROSS)
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS) --target tarvik tarvik_tests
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
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/tarvik $(DESTDIR)$(PREFIX)/share/man/man6/tarvik.6

windows-configure:
	@case "$(WINDOWS_ARCH)" in x86-64*) ;; *) echo "No Windows build for ARCH=$(WINDOWS_ARCH)" >&2; exit 1;; esac
	@bash scripts/setup.sh windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARVIK_ARCH=$(WINDOWS_ARCH) \
	  "-DTARVIK_VERSION=$(VERSION)" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(RELEASE_ARGS)

windows: windows-configure
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

windows-engine: windows-configure
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target tarvik

windows-test: windows
	cd $(WINDOWS_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# Every archive users download, and their checksums (scripts/release.sh).
release:
	@[ -n "$(VERSION)" ] || { echo "make release needs VERSION=x.y" >&2; exit 1; }
	JOBS=$(JOBS) bash scripts/release.sh "$(VERSION)"

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(BUILD)-pgo build-release
