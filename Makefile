# Wraps CMake. `make run`: the simulator's default job. `make test`: installs
# what is missing, builds the native and the PowerPC build, runs every test.
BUILD      ?= build
NATIVE     := $(BUILD)/native
PPC        := $(BUILD)/ppc
JOBS       ?= $(shell nproc)
APT_PKGS   := cmake g++ make libgtest-dev googletest libbenchmark-dev libcli11-dev \
              nlohmann-json3-dev g++-powerpc-linux-gnu binutils-powerpc-linux-gnu qemu-user valgrind

.PHONY: all run test deps native ppc bench clean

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

run: deps all
	$(BUILD)/bin/progsim

test: deps all ppc
	ctest --test-dir $(NATIVE) --output-on-failure -j$(JOBS)
	ctest --test-dir $(PPC) --output-on-failure -j$(JOBS)
	bench/run.sh --short

bench: deps
	bench/run.sh

clean:
	rm -rf $(BUILD)
