# The two commands of the README, and a few conveniences.
BUILD      ?= build
BUILD_ASAN ?= build-asan
JOBS       ?= $(shell nproc)

PREFIX     ?= /usr/local
SYSCONFDIR ?= /etc

.PHONY: all build test demo bench fuzz clean format bootstrap install

all: build

bootstrap:
	@scripts/bootstrap

# One configuration for build/, so switching between the targets below
# never forces a full rebuild.
# A library of the stack compiles beside the ones below it, not after them
# (only the links wait for them).
CONFIGURE_FLAGS = -DTW_WERROR=ON -DCMAKE_OPTIMIZE_DEPENDENCIES=ON
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CONFIGURE_FLAGS) >/dev/null

build:
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

# Both builds and every suite through ctest: the plain build runs unit,
# integration and browser tests, the sanitizer build unit and integration.
# Most tests wait on the server, on child programs or on the clock, so twice
# as many run at once as there are cores.
TEST_JOBS ?= $(shell echo $$(( 2 * $(JOBS) )))
test: bootstrap
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON $(CONFIGURE_FLAGS) >/dev/null
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300
	cd $(BUILD_ASAN) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

# The demo needs only the server binary.
demo: bootstrap
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target tarnwell
	@BUILD_DIR=$(abspath $(BUILD)) scripts/demo

# The binary, Files/ and Images/, the manual pages, an example configuration,
# the systemd unit and the logrotate snippet; DESTDIR stages the tree.
install:
	$(CONFIGURE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DTW_SYSCONFDIR=$(SYSCONFDIR)
	cmake --build $(BUILD) -j $(JOBS) --target tarnwell
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)

bench: bootstrap
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target tarnwell
	@BUILD_DIR=$(abspath $(BUILD)) bench/run.sh

# Every fuzz target in the sanitizer build, each for FUZZ_TIME seconds over
# its seeds (g++'s stand-in driver; fuzz/README.md has libFuzzer). A crash
# is saved as crash-<target>-<pid>; the run fails when any target crashed.
FUZZ_TIME ?= 30
fuzz: bootstrap
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON -DTW_WERROR=ON >/dev/null
	cmake --build $(BUILD_ASAN) -j $(JOBS) --target fuzz_targets
	@failed=""; for src in fuzz/*_fuzz.cpp; do \
	  n=$$(basename $$src .cpp); \
	  $(BUILD_ASAN)/$$n -max_total_time=$(FUZZ_TIME) fuzz/seeds/$${n%_fuzz} || failed="$$failed $$n"; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzz: crashed:$$failed"; exit 1; fi

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h')

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
