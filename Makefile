# Set-up commands: `make run` (the service's main job on the embedded database) and
# `make test` (dependencies, build, every test); `make package` builds the Debian package.
# See README.md.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DPINDREL_WERROR=ON
endif
# Warnings are errors exactly when CI=true, also in a build folder configured without it.
WERROR := $(if $(filter true,$(CI)),ON,OFF)
# Quiet by default: no progress lines or directory chatter, only what the compiler says.
# V=1 shows every command.
ifeq ($(V),1)
CONFIGURE_FLAGS := -DCMAKE_RULE_MESSAGES=ON
BUILD_FLAGS := --verbose
QUIET :=
else
CONFIGURE_FLAGS := -DCMAKE_RULE_MESSAGES=OFF
BUILD_FLAGS := -- --no-print-directory
QUIET := >/dev/null
HIDE_PROGRESS := | { grep -v '^\[ *[0-9]*%\] Built target' || true; }
endif
# A recipe fails when any command of a pipe fails.
SHELL := bash
.SHELLFLAGS := -o pipefail -c

.PHONY: deps build test clang asan fuzz run bench package clean

# `make run` needs fewer packages than the tests (no PostgreSQL server); empty: all of them.
DEPS_SET ?=
run: DEPS_SET = run

deps:
	@scripts/deps.sh $(DEPS_SET)

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DPINDREL_WERROR=$(WERROR) $(CONFIGURE_FLAGS) $(QUIET)
	@cmake --build $(BUILD) -j $(JOBS) $(BUILD_FLAGS) $(HIDE_PROGRESS)

test: build
	scripts/test.sh $(BUILD)

# The whole suite again, built with Debian's default clang (clang-14) in its own folder.
clang: deps
	@cmake -S . -B $(BUILD)/clang -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  $(CMAKE_FLAGS) -DPINDREL_WERROR=$(WERROR) $(CONFIGURE_FLAGS) $(QUIET)
	@cmake --build $(BUILD)/clang -j $(JOBS) $(BUILD_FLAGS) $(HIDE_PROGRESS)
	scripts/test.sh $(BUILD)/clang

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	scripts/asan.sh $(BUILD)/asan

# The libFuzzer targets of fuzz/, built with clang-16, each run for FUZZ_SECONDS.
fuzz: deps
	scripts/fuzz.sh $(BUILD)/fuzz

run: build
	scripts/run.sh $(BUILD)

bench: build
	scripts/bench.sh $(BUILD)

package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD)
