# The two commands a newcomer needs:
#   make run    installs what is missing, builds and starts Tilora
#   make test   installs what is missing, builds and runs every test
BUILD ?= build
JOBS  ?= $(shell nproc)

# Quiet by default: no "Entering directory" lines from the nested makes, and
# a failed step in a pipe still fails the target.
MAKEFLAGS += --no-print-directory
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c

# The compiler's progress without the list of targets already up to date.
QUIET_BUILD = { grep --line-buffered -v -E '^\[ *[0-9]+%\] (Built target|Automatic MOC for target) |^Consolidate compiler generated' || true; }

# ctest's log cut down to what helps: every test that did not pass with its
# output, then the summary. The whole log stays in $(BUILD)/Testing/make-test.log.
define RUN_TESTS
	QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) $(1) >Testing/make-test.log 2>&1; status=$$?; \
	awk '/^ *Start +[0-9]+: / { show = 0; next } \
	     /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = $$0 !~ / Passed +[0-9.]+ sec$$/ } \
	     /^[0-9]+% tests passed/ { summary = 1 } \
	     show || summary' Testing/make-test.log; \
	exit $$status
endef

# CI builds treat every warning as an error; a developer's build only warns.
WERROR ?= $(if $(CI),ON,OFF)

SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer

.PHONY: run test test-sanitizers build deps bench compare bench-solver bench-confidence clean tidy format-check

# Each target installs the package groups it uses (scripts/install-deps.sh).
deps:
	@bash scripts/install-deps.sh build test

$(BUILD)/CMakeCache.txt:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILORA_BUILD_TESTS=ON -DTILORA_BUILD_BENCH=ON \
	  -DTILORA_WERROR=$(WERROR) >/dev/null

build: deps $(BUILD)/CMakeCache.txt
	@cmake -S . -B $(BUILD) -DTILORA_BUILD_TESTS=ON -DTILORA_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) | $(QUIET_BUILD)

# The window alone: the display is looked for before anything is installed
# or built, and only the window and the core it links are built (the tests
# and benchmarks of a build folder that has them are left as they are).
run:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
	  echo "No display found: Tilora is a desktop program and needs one."; \
	  echo "Run it from a desktop session, or without one under a virtual display: xvfb-run make run"; \
	  exit 1; \
	fi
	@bash scripts/install-deps.sh build
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTILORA_BUILD_TESTS=AUTO -DTILORA_BUILD_BENCH=AUTO -DTILORA_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tilora | $(QUIET_BUILD)
	@$(BUILD)/app/tilora

test: build
	@mkdir -p $(BUILD)/Testing && cd $(BUILD) && $(call RUN_TESTS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (leak checks on).
test-sanitizers: deps
	@cmake -S . -B build-sanitizers -DCMAKE_BUILD_TYPE=Debug -DTILORA_BUILD_BENCH=OFF -DTILORA_WERROR=$(WERROR) \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_C_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" >/dev/null
	@cmake --build build-sanitizers -j $(JOBS) | $(QUIET_BUILD)
	@mkdir -p build-sanitizers/Testing && cd build-sanitizers && \
	  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 && \
	  $(call RUN_TESTS)

bench: deps
	@cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-release -j $(JOBS)
	@for b in build-release/bench/bench_*; do $$b; done

# One table of ratios against djpeg, cjpeg, cat, cp, memcpy, libvips, numpy +
# Pillow, ImageMagick, GraphicsMagick and a Qt hello-world, measured side by
# side (bench/compare --quick for fewer runs).
compare:
	@bench/compare

# The keyless solver's table (docs/benchmarks.md): McGill Type 1 and Type 2
# through a release build of bench/solve_jigsaw, written in markdown; skipped
# with a message when ../shared/corpus/jigsaw is not beside the checkout.
# VARIANTS=1 adds the mixes saved as JPEG, grey and scaled photographs.
bench-solver:
	@bench/solver-table $(if $(VARIANTS),--variants)

# How the solver's confidence tells good solves from bad (docs/benchmarks.md):
# McGill and the tuning pictures in every variant, 4 solves at a time; a set
# whose pictures are missing is left out with a message.
bench-confidence: deps
	@cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTILORA_BUILD_BENCH=ON >/dev/null
	@cmake --build build-release -j $(JOBS) --target solve_jigsaw | $(QUIET_BUILD)
	@bench/confidence_table.py build-release/bench/solve_jigsaw --work build-release

clean:
	rm -rf $(BUILD) build-release build-sanitizers

# clang-tidy's bugprone and performance checks (.clang-tidy) over the core and
# tilora-cli, through the build's compile database; fails on any finding.
TIDY_FILES = '$(CURDIR)/(picture|tiles|files|cli)/.*\.cpp$$'
tidy: deps $(BUILD)/CMakeCache.txt
	@bash scripts/install-deps.sh llvm
	@cmake -S . -B $(BUILD) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	@run-clang-tidy-14 -quiet -p $(BUILD) -j $(JOBS) -extra-arg=-Wno-unknown-warning-option $(TIDY_FILES) 2>/dev/null

# ---------------------------------------------------------------------------
# make fuzz: the libFuzzer targets in fuzz/, built by CMake with clang
# (coverage on the core too, AddressSanitizer and UndefinedBehaviorSanitizer
# on everything), each run for FUZZ_SECONDS from seeds copied out of
# tests/data. Any crash, leak, timeout or
# out-of-memory fails the target; the input that did it is left in
# $(FUZZ_BUILD)/work/<target>/artifacts.
FUZZ_BUILD    ?= build-fuzz
FUZZ_SECONDS  ?= 60
FUZZ_MAX_LEN  ?= 65536
FUZZ_RSS_MB   ?= 2048
FUZZ_TIMEOUT  ?= 10
FUZZ_TARGETS  ?= bmp jpeg jpeg_blocks png open
FUZZ_SANITIZE  = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
FUZZ_CORPUS    = $(CURDIR)/tests/data

.PHONY: fuzz fuzz-build

fuzz-build:
	@bash scripts/install-deps.sh build llvm
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DTILORA_BUILD_GUI=OFF -DTILORA_BUILD_TESTS=OFF -DTILORA_BUILD_BENCH=OFF -DTILORA_BUILD_FUZZ=ON \
	  -DCMAKE_CXX_FLAGS="$(FUZZ_SANITIZE) -fsanitize=fuzzer-no-link" \
	  -DCMAKE_C_FLAGS="$(FUZZ_SANITIZE) -fsanitize=fuzzer-no-link" >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  work=$(FUZZ_BUILD)/work/$$t; \
	  rm -rf $$work/seeds $$work/artifacts; mkdir -p $$work/corpus $$work/seeds $$work/artifacts; \
	  case $$t in \
	    bmp)  cp $(FUZZ_CORPUS)/bmpsuite/[gqbx]/*.bmp $$work/seeds/ ;; \
	    jpeg|jpeg_blocks) cp $(FUZZ_CORPUS)/jpeg/*.jpg $$work/seeds/ ;; \
	    png)  cp $(FUZZ_CORPUS)/png/*.png $$work/seeds/ ;; \
	    *)    cp $(FUZZ_CORPUS)/bmpsuite/[gqbx]/*.bmp $(FUZZ_CORPUS)/jpeg/*.jpg $(FUZZ_CORPUS)/png/*.png $$work/seeds/ ;; \
	  esac; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  if ! $(FUZZ_BUILD)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) \
	      -rss_limit_mb=$(FUZZ_RSS_MB) -timeout=$(FUZZ_TIMEOUT) -print_final_stats=1 \
	      -artifact_prefix=$$work/artifacts/ $$work/corpus $$work/seeds >$$work/log 2>&1; then \
	    tail -n 60 $$work/log; echo "fuzz_$$t failed: see $$work/log and $$work/artifacts"; exit 1; \
	  fi; \
	  grep -E '^#[0-9]+ *DONE|^stat::number_of_executed_units' $$work/log; \
	done

# Every C++ file of the tree as .clang-format lays it out; fails naming the
# files that are not (clang-format-14 -i FILE... mends them).
FORMAT_FILES = git ls-files '*.cpp' '*.h' '*.c'
format-check:
	@bash scripts/install-deps.sh llvm
	@$(FORMAT_FILES) | xargs clang-format-14 --dry-run -Werror 2>&1 | grep -E '^[^ ].*: (error|warning)' \
	  | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'; \
	  $(FORMAT_FILES) | xargs clang-format-14 --dry-run -Werror >/dev/null 2>&1
