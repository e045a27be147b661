# `make demo` and `make test` work on a fresh Debian 12 machine: both install what is missing.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Warnings stop the build only in the checked build of `make test`.
WERROR ?= OFF

.PHONY: all deps build demo test asan tsan fuzz-build fuzz bench install package package-check clean

all: build

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_WERROR=OFF $(CMAKE_FLAGS)
	cmake --build build/release -j $(JOBS)

asan: deps
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DKOVA_SANITIZE=ON \
	  -DKOVA_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build build/asan -j $(JOBS)

# Unit tests under the sanitizers, warnings as errors, then every fuzz harness briefly over its
# seeds.
test: WERROR = ON
test: asan
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --test-dir build/asan --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$${FUZZ_SECONDS:-10}
	$(MAKE) --no-print-directory tsan

# The media tests under ThreadSanitizer: the decoder worker, the wave-output thread and a device
# thread standing in for the sound card's callback; and the downloads against the test server's
# threads.
tsan: deps
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DKOVA_TSAN=ON \
	  -DKOVA_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build build/tsan -j $(JOBS) --target test_media test_platform
	TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" build/tsan/tests/test_media
	TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  build/tsan/tests/test_platform --gtest_filter='CurlHttp*'

fuzz-build: deps
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKOVA_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build build/fuzz -j $(JOBS) --target fuzzers

FUZZ_SECONDS ?= 60
fuzz: fuzz-build
	./scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

bench: build
	./scripts/run-benchmarks build/release

demo: build
	./scripts/play-demo build/release

# `make install PREFIX=DIR` (DESTDIR too): kova, its man pages, desktop entry, icons, completion,
# guides and the demo title under DIR. The prefix is set when configuring, since zsh looks for
# completion in another folder under /usr than elsewhere.
PREFIX ?= /usr/local
install: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_WERROR=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build build/release -j $(JOBS)
	cmake --install build/release

# The Debian package, build/package/kova_VERSION_ARCH.deb, from a Release build of the program
# alone, at -O2 as Debian builds its packages.
package: deps
	cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVA_TESTS=OFF \
	  -DKOVA_BENCH=OFF -DKOVA_WERROR=OFF -DCMAKE_INSTALL_PREFIX=/usr \
	  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" $(CMAKE_FLAGS)
	cmake --build build/package -j $(JOBS)
	cd build/package && cpack -G DEB
	@ls build/package/kova_*.deb

# The package's fields, dependencies and file list, checked against the program.
package-check: package
	./tests/install/package_test.sh build/package

clean:
	rm -rf build
