# Set-up commands: `make run` (the service's main job on the embedded database) and
# `make test` (dependencies, build, every test); `make package` builds the Debian package.
# See README.md.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DPINDREL_WERROR=ON
endif

.PHONY: deps build test clang asan fuzz run bench package clean

# `make run` needs fewer packages than the tests (no PostgreSQL server); empty: all of them.
DEPS_SET ?=
run: DEPS_SET = run

deps:
	@scripts/deps.sh $(DEPS_SET)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	scripts/test.sh $(BUILD)

# The whole suite again, built with Debian's default clang (clang-14) in its own folder.
clang: deps
	cmake -S . -B $(BUILD)/clang -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 $(CMAKE_FLAGS)
	cmake --build $(BUILD)/clang -j $(JOBS)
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
