# Wraps CMake. `make run`: the simulator's default job. `make test`: installs
# what is missing, builds the native and the PowerPC build, runs every test
# and a short run of the fuzz targets. `make fuzz`: the fuzz targets for
# FUZZ_SECONDS each.
BUILD      ?= build
NATIVE     := $(BUILD)/native
PPC        := $(BUILD)/ppc
FUZZ       := $(BUILD)/fuzz
FUZZ_SECONDS ?= 600
JOBS       ?= $(shell nproc)
APT_PKGS   := cmake g++ make libgtest-dev googletest libbenchmark-dev libcli11-dev \
              nlohmann-json3-dev g++-powerpc-linux-gnu binutils-powerpc-linux-gnu qemu-user valgrind \
              clang libclang-rt-14-dev mtd-utils

.PHONY: all run test deps native ppc fuzz-build fuzz bench clean

all: native
	@mkdir -p $(BUILD)/bin && ln -sf ../native/bin/progsim $(BUILD)/bin/progsim

deps:
	@missing=""; for p in $(APT_PKGS); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

native:
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build $(NATIVE) -j$(JOBS)

ppc:
	cmake -S . -B $(PPC) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/ppc-toolchain.cmake >/dev/null
	cmake --build $(PPC) -j$(JOBS)

# libFuzzer needs clang; a configuration of its own (fuzz/).
fuzz-build:
	cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLM_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(FUZZ) -j$(JOBS)

fuzz: deps fuzz-build
	fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

run: deps all
	$(BUILD)/bin/progsim

test: deps all ppc fuzz-build
	ctest --test-dir $(NATIVE) --output-on-failure -j$(JOBS)
	ctest --test-dir $(PPC) --output-on-failure -j$(JOBS)
	bench/run.sh --short
	fuzz/run.sh $(FUZZ) 30

bench: deps
	bench/run.sh

clean:
	rm -rf $(BUILD)
