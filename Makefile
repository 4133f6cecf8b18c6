# The two commands of the README, and the steps they are made of.
#   make demo   run the shipped examples
#   make test   install what is needed, build both presets, run every test and the fuzzers briefly
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20

.PHONY: all deps release asan fuzz test test-release test-asan test-fuzz demo bench dist clean

all: release

deps:
	./scripts/install-deps

release: deps
	cmake --preset release -DQUAVETTE_WERROR=ON >/dev/null
	cmake --build --preset release -j $(JOBS)

asan: deps
	cmake --preset asan -DQUAVETTE_WERROR=ON >/dev/null
	cmake --build --preset asan -j $(JOBS)

fuzz: deps
	cmake --preset fuzz -DQUAVETTE_WERROR=ON >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

test-release: release
	./scripts/with-services ctest --preset release -j $(JOBS)

test-asan: asan
	./scripts/with-services ctest --preset asan -j $(JOBS)

test-fuzz: fuzz
	./scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

test: test-release test-asan test-fuzz

demo: release
	./scripts/demo build/release

bench: release
	./scripts/run-benchmarks build/release

# A distribution of Quavette for the installer: dist/DISK1 with SETUP.INS.
dist: release
	./src/setup/make_dist.sh build/release dist

clean:
	rm -rf build dist
