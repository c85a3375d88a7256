# The two commands of the README, and a few conveniences.
BUILD      ?= build
BUILD_ASAN ?= build-asan
JOBS       ?= $(shell nproc)

.PHONY: all build test demo bench clean format bootstrap

all: build

bootstrap:
	@scripts/bootstrap

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_WERROR=$(if $(CI),ON,OFF) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Both builds and every suite through ctest: the plain build runs unit,
# integration and browser tests, the sanitizer build unit and integration.
test: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON -DTW_WERROR=ON >/dev/null
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300
	cd $(BUILD_ASAN) && ctest --output-on-failure -j $(JOBS) --timeout 300

demo: bootstrap build
	@BUILD_DIR=$(abspath $(BUILD)) scripts/demo

bench: build
	@BUILD_DIR=$(abspath $(BUILD)) bench/run.sh

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h')

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
