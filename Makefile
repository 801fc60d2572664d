# Top-level commands. Everything is built below out/:
#   out/deps/   cross-built libzstd, and the third-party programs tests pack (scripts/build-third-party-programs)
#   out/host/  native build (voskar-pack, host tests)
#   out/win/    cross build (kit, tests)      out/bin/   voskar-pack
#   out/lib/voskar/, out/share/voskar/  the runtime kit and build inputs voskar-pack links from
#   out/wineprefix/  the Wine prefix the Windows programs run in
#
#   make        install what is missing, build everything
#   make test   build, then run host and Windows tests in one ctest
#   make demo   build (which packs examples/hello and examples/phrasebook), copy them into out/demo/, run them under Wine
#   make bench  build, then run the benchmarks against the floor (bench/; BENCH_PAIRS=n)
#   make fuzz   libFuzzer build (out/fuzz), every target for FUZZ_SECONDS (default 60) each
#               (FUZZ_JOBS=n: n processes per target)
#   make dist   build, then the release zip for Windows hosts in out/dist/
#   make install PREFIX=dir   build, then install the tool, kit, share files and CMake package
#   make deb    build, then a Debian package of the same below /usr, in out/dist/
#   make format lay out the tree's C/C++ sources with clang-format 14 (.clang-format)
#   make clean  remove out/

ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
OUT := $(ROOT)/out
JOBS := $(shell nproc 2>/dev/null || echo 2)
WINEPREFIX ?= $(OUT)/wineprefix
export WINEPREFIX
GENERATOR := Ninja

# The sub-builds run their own parallel builds; make's job server is not theirs.
SUBBUILD := env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL

.PHONY: all deps zstd third-party host prefix win test demo bench fuzz dist install deb format clean
.DEFAULT_GOAL := all

all: win

deps:
	@$(ROOT)/scripts/install-deps

zstd: deps
	@$(ROOT)/scripts/build-zstd-windows

# Ordinary programs of others, cross-built from Debian's sources, which the
# tests pack as they are (out/deps/third-party).
third-party: deps
	@$(ROOT)/scripts/build-third-party-programs

prefix: deps
	@$(ROOT)/scripts/wine-prefix

$(OUT)/host/build.ninja: | deps
	cmake -S $(ROOT) -B $(OUT)/host -G $(GENERATOR) \
	  -DVOSKAR_OUT_DIR=$(OUT) -DVOSKAR_WIN_BUILD_DIR=$(OUT)/win

host: $(OUT)/host/build.ninja
	@$(SUBBUILD) cmake --build $(OUT)/host -j $(JOBS)

$(OUT)/win/build.ninja: | zstd third-party host
	cmake -S $(ROOT) -B $(OUT)/win -G $(GENERATOR) \
	  -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/mingw-w64-x86_64.cmake \
	  -DVOSKAR_OUT_DIR=$(OUT) -DVOSKAR_PACK=$(OUT)/bin/voskar-pack

# Test discovery runs the test programs under Wine: the prefix comes first.
win: $(OUT)/win/build.ninja zstd third-party host prefix
	@$(SUBBUILD) cmake --build $(OUT)/win -j $(JOBS)

# One ctest over both builds (out/host's test file includes out/win's), with
# a persistent wineserver (wineserver -p, stopped by wineserver -k afterwards
# whatever the outcome; ctest's status is the recipe's).
test: all
# Failed tests run once more (scripts/run-ctest), which names them; a test
# that fails twice fails the run.
	@cd $(OUT)/host && $(ROOT)/scripts/with-wineserver $(ROOT)/scripts/run-ctest -j $(JOBS)

# The build packs the samples (voskar_add_packed_executable, as a user's
# CMake build does); the demo runs copies of them from out/demo/.
# examples/hello: hello.dll, with what goes beside it staged in app/.
DEMO_EXE := $(OUT)/demo/hello.exe
HELLO_BUILD := $(OUT)/win/examples/hello
# examples/phrasebook: a narrow-main command-line program, packed as a console program.
PHRASEBOOK_EXE := $(OUT)/demo/phrasebook.exe
PHRASEBOOK_BUILD := $(OUT)/win/examples/phrasebook

demo: all
	@test -f $(HELLO_BUILD)/hello.exe || { echo "demo: no $(HELLO_BUILD)/hello.exe (examples/hello not built)" >&2; exit 1; }
	@test -f $(PHRASEBOOK_BUILD)/phrasebook.exe || { echo "demo: no $(PHRASEBOOK_BUILD)/phrasebook.exe (examples/phrasebook not built)" >&2; exit 1; }
	@mkdir -p $(OUT)/demo
	cp $(HELLO_BUILD)/hello.exe $(DEMO_EXE)
	@$(ROOT)/scripts/demo-run 0 $(DEMO_EXE) "first argument" second "third, with \"quotes\""
	cp $(PHRASEBOOK_BUILD)/phrasebook.exe $(PHRASEBOOK_EXE)
	@$(ROOT)/scripts/demo-run 0 $(PHRASEBOOK_EXE) hello summer "thank you"
	@echo "a word that is not in the book gives status 1:"
	@$(ROOT)/scripts/demo-run 1 $(PHRASEBOOK_EXE) hello nonsense

# Benchmarks: their programs are left out of all; nothing here checks a time.
bench: all
	@$(SUBBUILD) cmake --build $(OUT)/host --target bench_programs
	@$(SUBBUILD) cmake --build $(OUT)/win --target bench_programs
	@$(ROOT)/bench/run-bench $(OUT)

# Fuzzing: its own configuration with clang-14 and the sanitizers; the saved
# corpus (tests/fuzz/corpus) is copied into out/fuzz, not added to.
FUZZ_SECONDS ?= 60
FUZZ_BUILD := $(OUT)/fuzz/build

$(FUZZ_BUILD)/build.ninja: | deps
	cmake -S $(ROOT)/tests/fuzz -B $(FUZZ_BUILD) -G $(GENERATOR) -DCMAKE_CXX_COMPILER=clang++-14

fuzz: $(FUZZ_BUILD)/build.ninja
	@$(SUBBUILD) cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@$(ROOT)/scripts/run-fuzz $(OUT)/fuzz $(FUZZ_SECONDS)

# voskar-pack.exe, the kit and the share files in one zip (cmake/dist.cmake).
dist: all
	@cmake -DOUT_DIR=$(OUT) -DSOURCE_DIR=$(ROOT) -DDIST_DIR=$(OUT)/dist -P $(ROOT)/cmake/dist.cmake

# bin/voskar-pack, lib/voskar/, share/voskar/ and lib/cmake/VoskarOnefile/ below PREFIX.
PREFIX ?= /usr/local
install: all
	@cmake -DOUT_DIR=$(OUT) -DSOURCE_DIR=$(ROOT) -DPREFIX=$(PREFIX) -P $(ROOT)/cmake/install.cmake

deb: all
	@cmake -S $(ROOT)/cmake/deb -B $(OUT)/deb -DOUT_DIR=$(OUT) >/dev/null
	@cd $(OUT)/deb && cpack >/dev/null && ls $(OUT)/dist/*.deb

# Every *.c, *.cpp and *.h outside out/; scripts/check-format names the files
# this would change.
format: deps
	@$(ROOT)/scripts/check-format --in-place $(ROOT)

clean:
	rm -rf $(OUT)
