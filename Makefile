# Two commands set everything up on a fresh Debian 12 machine:
#   make run   — install what is missing, build, start KestovaVPS
#   make test  — install what is missing, build, run every test through CTest
#   make test-windows — the same for the Win32 units: cross-compiled with mingw-w64, run under wine
# and two more put it on the machine or take it off again:
#   make install PREFIX=~/.local   — build and install (default prefix /usr/local)
#   make uninstall                 — remove what the last install of this build folder put there
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

WINDOWS_BUILD_DIR ?= build-windows

.PHONY: deps configure build run demo screenshots test test-windows bench bench-table sanitize fuzz install uninstall clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) > $(BUILD_DIR).configure.log 2>&1 || (cat $(BUILD_DIR).configure.log; exit 1)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD_DIR)

# The app against a local demo subscription, the stand-in core and fake service tools, in a
# throw-away folder (scripts/demo.sh; works under xvfb-run too).
demo: build
	@bash scripts/demo.sh $(BUILD_DIR)

# The main screens in both languages, rendered headless into docs/screenshots/.
screenshots: build
	@bash scripts/screenshots.sh $(BUILD_DIR)

test: build
	@bash scripts/test.sh $(BUILD_DIR)

# The Win32 units (no Qt) cross-compiled in a build folder of their own and run under wine.
test-windows:
	@bash scripts/install-windows-deps.sh
	@JOBS=$(JOBS) bash scripts/test-windows.sh $(WINDOWS_BUILD_DIR)

bench: build
	@bash scripts/bench.sh $(BUILD_DIR)

# The table in docs/performance.md from fresh figures: benchmarks, then start-up (needs Xvfb).
bench-table: bench
	@bash scripts/measure-startup.sh $(BUILD_DIR)
	@bash scripts/bench-table.sh $(BUILD_DIR)

# Tests under AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of their own.
sanitize:
	@$(MAKE) test BUILD_DIR=build-asan BUILD_TYPE=Debug CMAKE_ARGS="-DKESTOVA_SANITIZE=ON $(CMAKE_ARGS)"

# The libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) in a build folder
# of their own, each run for FUZZ_SECONDS.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DKESTOVA_FUZZ=ON -DBUILD_TESTING=OFF $(CMAKE_ARGS) > $(FUZZ_DIR).configure.log 2>&1 || (cat $(FUZZ_DIR).configure.log; exit 1)
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target kestova_fuzzers
	@bash scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The files the last install recorded in the build folder.
uninstall:
	@test -f $(BUILD_DIR)/install_manifest.txt || (echo "nothing installed from $(BUILD_DIR)"; exit 1)
	@xargs -d '\n' rm -fv -- < $(BUILD_DIR)/install_manifest.txt

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR).configure.log $(WINDOWS_BUILD_DIR) $(WINDOWS_BUILD_DIR).configure.log
